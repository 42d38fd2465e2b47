#include "platform/private_files.hpp"

#include "platform/regular_file.hpp"
#include "platform/system_message.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace quill::platform {

std::expected<void, std::string> create_private_dirs(const std::filesystem::path& dir) {
    // Collect the missing folders, innermost first.
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path p = dir; !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return std::unexpected(p.string() + ": " + system_message(ENOTDIR));
            break;
        }
        if (errno != ENOENT) return std::unexpected(p.string() + ": " + system_message(errno));
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    // Make them outermost first; one made meanwhile by someone else is fine.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            return std::unexpected(it->string() + ": " + system_message(errno));
        }
    }
    return {};
}

std::expected<void, std::string> write_all(int fd, std::span<const char> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_message(errno));
        }
        if (n == 0) return std::unexpected(std::string("the write took no bytes"));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<void, std::string> write_private_file(const std::filesystem::path& path, std::string_view bytes) {
    if (path.has_parent_path()) {
        if (auto made = create_private_dirs(path.parent_path()); !made) return made;
    }
    auto fd = open_regular_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!fd) return std::unexpected(std::move(fd.error().text));
    return write_all(fd->get(), bytes);
}

}  // namespace quill::platform
