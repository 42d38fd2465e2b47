#pragma once
// Opening and reading files that must be regular files, without ever waiting: a named pipe, a
// device or a folder at the path is refused instead of blocking the caller or being read
// without end. Links are followed, so a linked file is read like the file itself.

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "platform/unique_fd.hpp"

namespace quill::platform {

struct FileError {
    // False when nothing could be opened at the path (missing, no permission ...); true when
    // something opened but is not a regular file or could not be read.
    bool opened = false;
    // The system's description, "Is a directory", "not a regular file" or what limit it broke.
    std::string text;
};

// Opens `path` with the `open` flags given (O_NONBLOCK, O_NOCTTY and O_CLOEXEC are added; with
// O_CREAT a new file gets `mode`) and keeps it only when it is a regular file.
std::expected<UniqueFd, FileError> open_regular_file(const std::filesystem::path& path, int flags, mode_t mode = 0600);

// The whole content of a regular file, read into one buffer of the size the file had when it
// was opened, so a caller that wipes the text leaves no earlier copy behind. A file of more than
// `limit` bytes is refused (opened) before anything is read or allocated: the size a file claims
// is not memory the caller can afford, a sparse file claims any size at no cost.
std::expected<std::string, FileError> read_regular_file(const std::filesystem::path& path, std::size_t limit);

// A size for messages, in the largest unit that divides it: "256 MiB", "64 KiB", "100 bytes".
std::string size_text(std::size_t bytes);

}  // namespace quill::platform
