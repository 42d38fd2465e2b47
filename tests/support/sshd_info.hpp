#pragma once
// What the CTest fixture wrote about the test server it started (port, user, password, key
// paths...), as key=value lines under the build folder.

#include <map>
#include <sstream>
#include <string>

#include "files.hpp"

namespace quill::test {

inline std::map<std::string, std::string> server_info() {
    std::map<std::string, std::string> info;
    std::istringstream lines(read_text(std::string(QUILL_BINARY_DIR) + "/sshd-fixture/info"));
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) info[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return info;
}

}  // namespace quill::test
