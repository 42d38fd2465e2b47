#include "platform/line_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/system_message.hpp"

namespace quill::platform {

namespace {

FileError read_failure(std::string text) { return FileError{true, std::move(text)}; }

FileError too_large(const LineLimits& limits) { return read_failure("file is larger than " + size_text(limits.file)); }

}  // namespace

std::expected<LineReader, FileError> LineReader::open(const std::filesystem::path& path, LineLimits limits) {
    auto fd = open_regular_file(path, O_RDONLY);
    if (!fd) return std::unexpected(std::move(fd.error()));
    return over(std::move(*fd), limits);
}

std::expected<LineReader, FileError> LineReader::over(UniqueFd fd, LineLimits limits) {
    // A file already too large is refused before anything is read.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(read_failure(system_message(errno)));
    if (static_cast<std::uintmax_t>(info.st_size) > limits.file) return std::unexpected(too_large(limits));
    return LineReader(std::move(fd), limits);
}

// One byte more than a line may take: a full buffer without a line feed is a line too long.
LineReader::LineReader(UniqueFd fd, LineLimits limits)
    : fd_(std::move(fd)), limits_(limits), buffer_(limits.line + 1) {}

std::expected<void, FileError> LineReader::fill() {
    while (true) {
        const ssize_t n = ::read(fd_.get(), buffer_.data() + end_, buffer_.size() - end_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(read_failure(system_message(errno)));
        if (n == 0) {
            at_end_ = true;
            return {};
        }
        end_ += static_cast<std::size_t>(n);
        total_ += static_cast<std::size_t>(n);
        // The file grew after it was opened.
        if (total_ > limits_.file) return std::unexpected(too_large(limits_));
        return {};
    }
}

std::expected<std::optional<std::string_view>, FileError> LineReader::next() {
    if (failure_) return std::unexpected(*failure_);
    const auto fail = [this](FileError error) {
        failure_ = error;
        return std::unexpected(std::move(error));
    };
    const auto too_long = [this] { return read_failure("a line is longer than " + size_text(limits_.line)); };
    const auto hand_out = [this](std::size_t stop) {
        const std::string_view line(buffer_.data() + begin_, stop - begin_);
        begin_ = scanned_ = stop;
        return line;
    };
    while (true) {
        // A whole line in the buffer.
        const void* feed = std::memchr(buffer_.data() + scanned_, '\n', end_ - scanned_);
        if (feed != nullptr) {
            const std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(feed) - buffer_.data()) + 1;
            if (stop - begin_ > limits_.line) return fail(too_long());
            return hand_out(stop);
        }
        scanned_ = end_;
        // The last line, without a line feed.
        if (at_end_) {
            if (begin_ == end_) return std::optional<std::string_view>{};
            if (end_ - begin_ > limits_.line) return fail(too_long());
            return hand_out(end_);
        }
        if (end_ - begin_ == buffer_.size()) return fail(too_long());
        // The unread part moves to the front, and more of the file follows it.
        if (begin_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            scanned_ -= begin_;
            begin_ = 0;
        }
        if (auto filled = fill(); !filled) return fail(std::move(filled.error()));
    }
}

}  // namespace quill::platform
