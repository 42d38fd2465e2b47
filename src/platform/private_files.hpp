#pragma once
// Folders and files that only the user may open: folders made here get mode 0700, files made
// here 0600. What already exists keeps its mode.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/unique_fd.hpp"

namespace quill::platform {

// Creates every missing folder of `dir` (0700); existing ones are left as they are. The error
// is the system's description.
std::expected<void, std::string> create_private_dirs(const std::filesystem::path& dir);

// Writes all of `bytes` to `fd`, retrying interrupted writes; a write that takes no bytes is
// an error.
std::expected<void, std::string> write_all(int fd, std::span<const char> bytes);

// Creates the missing folders of the path's parent, then creates the file (0600) or truncates
// an existing one (its mode kept) and writes all of `bytes`. No temporary file, no rename. Only
// a regular file is written (a named pipe at the path is refused, never waited on). A folder
// that cannot be made is named in the error; the file's own errors are just described.
std::expected<void, std::string> write_private_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quill::platform
