#include "platform/private_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <vector>

#include "platform/random.hpp"
#include "platform/system_message.hpp"

namespace quill::platform {

namespace {

// The user's own, or the administrator's.
bool trusted_owner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

std::filesystem::path folder_of(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

std::string named(const std::filesystem::path& path, std::string_view what) {
    return path.string() + ": " + std::string(what);
}

// The folder `dir`, opened and checked: the folder itself, and a link in its place, must be
// the user's. The descriptor is what the files are then opened in, so the folder checked is
// the folder used. The error is the reason alone; `missing` is set when nothing is at the path.
std::expected<UniqueFd, std::string> open_private_folder(const std::filesystem::path& dir, bool* missing = nullptr) {
    struct stat link {};
    if (::lstat(dir.c_str(), &link) != 0) {
        if (missing != nullptr) *missing = errno == ENOENT;
        return std::unexpected(system_message(errno));
    }
    if (S_ISLNK(link.st_mode) && !trusted_owner(link.st_uid)) {
        return std::unexpected(std::string("it belongs to another user"));
    }
    int raw = -1;
    do {
        raw = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) {
        if (missing != nullptr) *missing = errno == ENOENT;
        return std::unexpected(errno == ENOTDIR ? std::string("it is not a folder") : system_message(errno));
    }
    UniqueFd fd(raw);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(system_message(errno));
    if (auto why = not_private(info)) return std::unexpected(std::move(*why));
    return fd;
}

// Creates every missing folder of `dir` (0700), then opens `dir` as open_private_folder does.
// The error names the folder.
std::expected<UniqueFd, std::string> make_private_folder(const std::filesystem::path& dir) {
    // Collect the missing folders, innermost first.
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path p = dir; !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return std::unexpected(named(p, system_message(ENOTDIR)));
            break;
        }
        if (errno != ENOENT) return std::unexpected(named(p, system_message(errno)));
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    // Make them outermost first; one made meanwhile by someone else must pass the check below.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            return std::unexpected(named(*it, system_message(errno)));
        }
    }
    // The folder the files go into is the user's alone, whoever made it.
    auto folder = open_private_folder(dir);
    if (!folder) return std::unexpected(named(dir, folder.error()));
    return folder;
}

// The permission bits of the file that `name` replaces in the folder open at `folder`: its
// own, less write for the group and others; 0600 for a new one. Anything but a regular file in
// its place is refused.
std::expected<mode_t, std::string> replacement_mode(int folder, const std::string& name) {
    struct stat old {};
    if (::fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return mode_t{0600};
        return std::unexpected(system_message(errno));
    }
    if (!S_ISREG(old.st_mode)) return std::unexpected(not_regular(old.st_mode));
    return static_cast<mode_t>(old.st_mode & 0777 & ~static_cast<mode_t>(S_IWGRP | S_IWOTH));
}

// The temporary files of one of `names` in the private folder `dir` that `remove` picks, each
// given its writer's process id; those it picks are removed. How many went.
template <class Pick> std::size_t remove_temporaries(const std::filesystem::path& dir,
                                                     std::span<const std::string_view> names, Pick remove) {
    auto folder = open_private_folder(dir);
    if (!folder) return 0;
    const int listed = ::fcntl(folder->get(), F_DUPFD_CLOEXEC, 0);
    if (listed < 0) return 0;
    DIR* entries = ::fdopendir(listed);
    if (entries == nullptr) {
        ::close(listed);
        return 0;
    }
    std::vector<std::string> doomed;
    while (const dirent* entry = ::readdir(entries)) {
        for (const auto name : names) {
            const auto writer = temporary_writer(entry->d_name, name);
            if (writer && remove(*writer)) doomed.emplace_back(entry->d_name);
        }
    }
    ::closedir(entries);
    std::size_t removed = 0;
    for (const auto& entry : doomed) {
        struct stat info {};
        // Only files: something else under such a name is not ours to touch.
        if (::fstatat(folder->get(), entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        if (::unlinkat(folder->get(), entry.c_str(), 0) == 0) ++removed;
    }
    return removed;
}

// Why a folder above `dir` would let someone else swap `dir` for a folder of theirs: one that
// belongs to another user, or that others may write and is not sticky. From the parent of `dir`
// up to the user's home, or to the first folder of the administrator's; folders not made yet
// are skipped (they are made private).
std::optional<std::string> parent_problem(const std::filesystem::path& dir) {
    const char* home_text = std::getenv("HOME");
    const std::filesystem::path home = home_text != nullptr ? std::filesystem::path(home_text).lexically_normal()
                                                            : std::filesystem::path();
    std::filesystem::path p = dir.lexically_normal();
    if (p.has_relative_path() && !p.has_filename()) p = p.parent_path();  // a trailing separator
    while (p.has_relative_path()) {
        p = p.parent_path();
        struct stat info {};
        if (::stat(p.c_str(), &info) != 0) {
            if (errno == ENOENT) continue;
            return p.string() + ": " + system_message(errno);
        }
        if (!trusted_owner(info.st_uid)) return p.string() + " belongs to another user";
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
            return "other users may write to " + p.string();
        }
        if (p == home || info.st_uid == 0) break;
    }
    return std::nullopt;
}

// Whether process `pid` still runs (or exists under another user, which we cannot signal).
bool process_runs(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace

std::expected<TempFile, std::string> TempFile::create(int folder, const std::string& name) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::array<std::uint8_t, 6> tag{};
        if (auto filled = random_bytes(tag); !filled) return std::unexpected(filled.error());
        std::string temp = "." + name + "." + std::to_string(::getpid()) + ".";
        for (auto byte : tag) {
            static constexpr char digits[] = "0123456789abcdef";
            temp += digits[byte >> 4];
            temp += digits[byte & 15];
        }
        const int raw = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (raw >= 0) return TempFile(folder, std::move(temp), UniqueFd(raw));
        if (errno != EEXIST && errno != EINTR) return std::unexpected(system_message(errno));
    }
    return std::unexpected(system_message(EEXIST));
}

TempFile::TempFile(int folder, std::string name, UniqueFd fd)
    : folder_(folder), name_(std::move(name)), fd_(std::move(fd)) {}

TempFile::TempFile(TempFile&& other) noexcept
    : folder_(other.folder_), name_(std::move(other.name_)), fd_(std::move(other.fd_)) {
    other.name_.clear();
}

TempFile::~TempFile() {
    if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
}

void TempFile::keep() {
    fd_.reset();
    name_.clear();
}

std::optional<pid_t> temporary_writer(std::string_view entry, std::string_view name) {
    // "." name "." pid "." twelve hex digits
    const std::size_t head = name.size() + 2;
    if (name.empty() || entry.size() < head + 1 + 1 + 12 || entry[0] != '.' || entry.substr(1, name.size()) != name ||
        entry[head - 1] != '.') {
        return std::nullopt;
    }
    const auto rest = entry.substr(head);
    const auto dot = rest.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot > 9 || rest.size() - dot - 1 != 12) return std::nullopt;
    pid_t pid = 0;
    for (const char c : rest.substr(0, dot)) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    for (const char c : rest.substr(dot + 1)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    }
    if (pid <= 0) return std::nullopt;
    return pid;
}

std::size_t remove_stale_temporaries(const std::filesystem::path& dir, std::span<const std::string_view> names) {
    return remove_temporaries(dir, names, [](pid_t writer) { return !process_runs(writer); });
}

std::optional<std::string> not_private(const struct stat& info) {
    if (!trusted_owner(info.st_uid)) return std::string("it belongs to another user");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::string("other users may write to it");
    return std::nullopt;
}

std::optional<std::string> private_folder_problem(const std::filesystem::path& dir) {
    if (auto above = parent_problem(dir)) return above;
    bool missing = false;
    auto folder = open_private_folder(dir, &missing);
    if (folder || missing) return std::nullopt;
    return std::move(folder.error());
}

std::expected<void, std::string> create_private_dirs(const std::filesystem::path& dir) {
    auto folder = make_private_folder(dir);
    if (!folder) return std::unexpected(std::move(folder.error()));
    return {};
}

std::expected<UniqueFd, FileError> open_private_file(const std::filesystem::path& path, int flags, mode_t mode) {
    // The folder: a missing one holds no file; one not to be trusted is something there.
    bool missing = false;
    const std::filesystem::path dir = folder_of(path);
    auto folder = open_private_folder(dir, &missing);
    if (!folder) return std::unexpected(FileError{!missing, missing ? folder.error() : named(dir, folder.error())});
    // The file itself, in the folder just checked.
    auto fd = open_regular_file_at(folder->get(), path.filename(), flags, mode);
    if (!fd) return fd;
    struct stat info {};
    if (::fstat(fd->get(), &info) != 0) return std::unexpected(FileError{true, system_message(errno)});
    if (auto why = not_private(info)) return std::unexpected(FileError{true, std::move(*why)});
    return fd;
}

std::expected<std::string, FileError> read_private_file(const std::filesystem::path& path, std::size_t limit) {
    auto fd = open_private_file(path, O_RDONLY);
    if (!fd) return std::unexpected(std::move(fd.error()));
    return read_whole_file(*fd, limit);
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
    const std::filesystem::path dir = folder_of(path);
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return std::unexpected(system_message(EISDIR));
    // The folder, made when missing, and only ever the user's.
    auto folder = make_private_folder(dir);
    if (!folder) return std::unexpected(std::move(folder.error()));
    // What the new file replaces, and the mode it keeps.
    auto mode = replacement_mode(folder->get(), name);
    if (!mode) return std::unexpected(std::move(mode.error()));
    // The new content in a file of its own, whole and on disk before it takes the name.
    auto temp = TempFile::create(folder->get(), name);
    if (!temp) return std::unexpected(named(dir, temp.error()));
    if (::fchmod(temp->fd(), *mode) != 0) return std::unexpected(system_message(errno));
    if (auto written = write_all(temp->fd(), bytes); !written) return written;
    if (::fsync(temp->fd()) != 0) return std::unexpected(system_message(errno));
    // Into place in one step. The folder is flushed too, so the new name outlives a crash; a
    // failure of that changes nothing already done.
    if (::renameat(folder->get(), temp->name().c_str(), folder->get(), name.c_str()) != 0) {
        return std::unexpected(system_message(errno));
    }
    temp->keep();
    (void)::fsync(folder->get());
    return {};
}

}  // namespace quill::platform
