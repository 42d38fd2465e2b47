#pragma once
// Opening and reading files that must be regular files, without ever waiting: a named pipe, a
// device or a folder at the path is refused instead of blocking the caller or being read
// without end. A link in the file's place is not followed (it is not a regular file either):
// what is opened is the file the folder holds under that name, never one elsewhere that
// whoever made the link chose.

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "platform/unique_fd.hpp"

namespace quill::platform {

struct FileError {
    // False when nothing could be opened at the path (missing, no permission ...); true when
    // something is there but is not a regular file, is not to be trusted or could not be read.
    bool opened = false;
    // The system's description, "Is a directory", "not a regular file", why it is not trusted
    // or what limit it broke.
    std::string text;
};

// Opens `path` with the `open` flags given (O_NOFOLLOW, O_NONBLOCK, O_NOCTTY and O_CLOEXEC are
// added; with O_CREAT a new file gets `mode`) and keeps it only when it is a regular file. A
// relative `path` is taken in the folder open at `folder` (AT_FDCWD: the current folder).
std::expected<UniqueFd, FileError> open_regular_file_at(int folder, const std::filesystem::path& path, int flags,
                                                        mode_t mode = 0600);
std::expected<UniqueFd, FileError> open_regular_file(const std::filesystem::path& path, int flags, mode_t mode = 0600);

// The whole content of a regular file, read into one buffer of the size the file had when it
// was opened, so a caller that wipes the text leaves no earlier copy behind. A file of more than
// `limit` bytes is refused (opened) before anything is read or allocated: the size a file claims
// is not memory the caller can afford, a sparse file claims any size at no cost.
std::expected<std::string, FileError> read_regular_file(const std::filesystem::path& path, std::size_t limit);
// The same for a file already opened.
std::expected<std::string, FileError> read_whole_file(const UniqueFd& fd, std::size_t limit);

// What a file of type `mode` is called when a regular file was wanted: "Is a directory" or
// "not a regular file".
std::string not_regular(mode_t mode);

// A size for messages, in the largest unit that divides it: "256 MiB", "64 KiB", "100 bytes".
std::string size_text(std::size_t bytes);

}  // namespace quill::platform
