#pragma once
// Reading a regular file one line at a time through one buffer of a fixed size, so the memory a
// reader takes is the same whatever the file holds: a line longer than the buffer and a file
// longer than its limit are refused instead of being read. Opened as open_regular_file opens
// (or by the caller, as open_private_file opens), so nothing at the path is ever waited on.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/regular_file.hpp"
#include "platform/unique_fd.hpp"

namespace quill::platform {

struct LineLimits {
    std::size_t line = 0;  // bytes of one line, its line feed included
    std::size_t file = 0;  // bytes of the whole file
};

class LineReader {
public:
    // Fails as open_regular_file fails, and (opened) for a file already larger than the limit.
    static std::expected<LineReader, FileError> open(const std::filesystem::path& path, LineLimits limits);
    // The same over a regular file the caller opened for reading.
    static std::expected<LineReader, FileError> over(UniqueFd fd, LineLimits limits);

    // The next line with its line feed (the file's last line may lack one); nothing after the
    // last. The text stays valid until the next call. A read error, a line over the limit or
    // more bytes than the file limit fail (opened), and so does every call after.
    std::expected<std::optional<std::string_view>, FileError> next();

private:
    LineReader(UniqueFd fd, LineLimits limits);
    std::expected<void, FileError> fill();

    UniqueFd fd_;
    LineLimits limits_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;    // the unread part of the buffer is [begin_, end_)
    std::size_t end_ = 0;
    std::size_t scanned_ = 0;  // [begin_, scanned_) is known to hold no line feed
    std::size_t total_ = 0;    // bytes read from the file so far
    bool at_end_ = false;
    std::optional<FileError> failure_;
};

}  // namespace quill::platform
