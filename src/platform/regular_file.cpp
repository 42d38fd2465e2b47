/*
 * Opens files only when what opened is a regular file, and reads them whole within a size limit.
 * open_regular_file_at opens without following a final link and without blocking, then checks the
 * type with fstat on the opened descriptor, so the file checked is the file used.
 * read_regular_file feeds that descriptor to read_whole_file. FileError's flag tells apart
 * failures where nothing could be opened from those where something was found but refused or could
 * not be read.
 */
#include "platform/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/secret.hpp"
#include "platform/system_message.hpp"

namespace quill::platform {

namespace {

FileError failed(bool opened, std::string text) { return FileError{opened, std::move(text)}; }

}  // namespace

std::string not_regular(mode_t mode) {
    // A folder gets the system's own wording for EISDIR; every other type gets the same generic
    // text.
    return S_ISDIR(mode) ? system_message(EISDIR) : std::string("not a regular file");
}

std::string size_text(std::size_t bytes) {
    static constexpr std::pair<std::size_t, const char*> units[] = {
        {std::size_t{1} << 30, " GiB"}, {std::size_t{1} << 20, " MiB"}, {std::size_t{1} << 10, " KiB"}};
    for (const auto& [unit, name] : units) {
        // The largest unit dividing the size exactly is used: 1048576 gives "1 MiB", 1536 gives
        // "1536 bytes", and 0 gives "0 bytes".
        if (bytes != 0 && bytes % unit == 0) return std::to_string(bytes / unit) + name;
    }
    return std::to_string(bytes) + " bytes";
}

std::expected<UniqueFd, FileError> open_regular_file_at(int folder, const std::filesystem::path& path, int flags,
                                                        mode_t mode) {
    // Open without waiting: a named pipe would otherwise block until its other end opens.
    int raw = -1;
    do {
        raw = ::openat(folder, path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) {
        // For writing, a named pipe nobody reads from (or a socket) refuses to open at all.
        if (errno == ENXIO) return std::unexpected(failed(true, not_regular(S_IFIFO)));
        // A link in the file's place, which is not followed.
        if (errno == ELOOP) return std::unexpected(failed(true, not_regular(S_IFLNK)));
        // Any other failure, such as no file at the path, counts as not opened.
        return std::unexpected(failed(false, system_message(errno)));
    }
    UniqueFd fd(raw);
    // Keep it only when what opened is a regular file. (O_NONBLOCK changes nothing for one.)
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(failed(true, system_message(errno)));
    if (!S_ISREG(info.st_mode)) return std::unexpected(failed(true, not_regular(info.st_mode)));
    return fd;
}

std::expected<UniqueFd, FileError> open_regular_file(const std::filesystem::path& path, int flags, mode_t mode) {
    return open_regular_file_at(AT_FDCWD, path, flags, mode);
}

std::expected<std::string, FileError> read_regular_file(const std::filesystem::path& path, std::size_t limit) {
    auto fd = open_regular_file(path, O_RDONLY);
    if (!fd) return std::unexpected(std::move(fd.error()));
    return read_whole_file(*fd, limit);
}

std::expected<std::string, FileError> read_whole_file(const UniqueFd& fd, std::size_t limit) {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(failed(true, system_message(errno)));
    // The limit is checked against the size at open time, before any memory is allocated for the
    // content.
    if (static_cast<std::uintmax_t>(info.st_size) > limit) {
        return std::unexpected(failed(true, "file is larger than " + size_text(limit)));
    }
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            // The partial content is wiped before the buffer is released, since it may hold
            // secrets.
            wipe(text.data(), text.size());
            return std::unexpected(failed(true, system_message(error)));
        }
        if (n == 0) break;  // shortened meanwhile
        got += static_cast<std::size_t>(n);
    }
    // A file that shrank yields what was read; one that grew is read only up to its size at the
    // fstat.
    text.resize(got);
    return text;
}

}  // namespace quill::platform
