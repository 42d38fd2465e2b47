#pragma once
// LoadError: why a configuration text could not be read, with enough context to point at the
// failing value in the text.

#include <cstddef>
#include <string>
#include <vector>

namespace quill::config {

struct LoadError {
    std::string message;            // e.g. "invalid type: string \"22\", expected u16"
    std::vector<std::string> path;  // keys from the root to the failing value ("ssh", "port")
    std::size_t begin = 0;          // byte range of the failing value in `text`
    std::size_t end = 0;
    std::string text;               // the configuration text

    // The key path written as `ssh.port` (array elements as `keyboard[2]`).
    std::string path_text() const;
    // Message, key path, and the line of the text with a caret under the failing bytes.
    std::string diagnostic() const;
};

}  // namespace quill::config
