#include "shell/host/frame_log.hpp"
#include "shell/host/toolkit_internal.hpp"

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quill::shell {

void log_shown_frame_for_tests() {
    static const char* const path = std::getenv("QUILL_TEST_FRAME_LOG");
    if (path == nullptr || *path == '\0') return;
    std::string line = "frame";
    for (const char* name : toolkit::shown_top_level_windows()) {
        line += ' ';
        line += name;
    }
    line += '\n';
    // One write of a whole line, so a reader never sees half of one.
    if (std::FILE* f = std::fopen(path, "ab")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
}

}  // namespace quill::shell
