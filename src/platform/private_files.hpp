#pragma once
// The user's own folders and files: where the program keeps what it must be able to trust
// between runs (known servers, remembered login and passwords, the key that seals them). A
// folder or file that belongs to another user, or that the group or others may write, could
// have been planted or changed by someone else, so nothing is read from it or written into it;
// a link in a file's place is never followed. Folders made here get mode 0700, files 0600.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/regular_file.hpp"
#include "platform/unique_fd.hpp"

namespace quill::platform {

// Why the folder or file that `info` describes is not the user's alone: "it belongs to another
// user" or "other users may write to it". Nothing when only the user can change it (or the
// administrator, who can change anything anyway).
std::optional<std::string> not_private(const struct stat& info);

// Why `dir` cannot hold the user's files: "it is not a folder", a reason of not_private (for a
// link in its place, the link's owner counts too) or the system's description. Nothing when it
// is the user's private folder, or when it does not exist yet: it is made private when it is
// first needed. The folders above it count too, up to the user's home or the first of the
// administrator's: one that belongs to another user, or that others may write and is not
// sticky, would let them move `dir` aside and put their own in its place ("other users may
// write to <folder>", "<folder> belongs to another user").
std::optional<std::string> private_folder_problem(const std::filesystem::path& dir);

// Creates every missing folder of `dir` (0700), then requires `dir` to be private: one that
// someone else made meanwhile is not taken. The error names the folder.
std::expected<void, std::string> create_private_dirs(const std::filesystem::path& dir);

// Opens the file at `path` as open_regular_file does, only in a private folder and only when
// the file itself is private. What is there but not trusted fails as opened, with the reason
// (the folder's named): it is not the same as no file.
std::expected<UniqueFd, FileError> open_private_file(const std::filesystem::path& path, int flags, mode_t mode = 0600);

// The whole content of a private file, within `limit` as read_whole_file reads it.
std::expected<std::string, FileError> read_private_file(const std::filesystem::path& path, std::size_t limit);

// Writes all of `bytes` to `fd`, retrying interrupted writes; a write that takes no bytes is
// an error.
std::expected<void, std::string> write_all(int fd, std::span<const char> bytes);

// A new file to become `name` in the folder open at `folder`, made by us alone (O_EXCL, 0600)
// under a name nobody else picked: ".<name>.<process id>.<random tag>", so that one whose writer
// died before it took its name is known for what it is, and whose (remove_stale_temporaries).
// Removed when released unless kept.
class TempFile {
public:
    static std::expected<TempFile, std::string> create(int folder, const std::string& name);
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&&) = delete;
    ~TempFile();

    int fd() const { return fd_.get(); }
    const std::string& name() const { return name_; }
    // Closes the file and leaves it in place (it has been renamed).
    void keep();

private:
    TempFile(int folder, std::string name, UniqueFd fd);
    int folder_;
    std::string name_;
    UniqueFd fd_;
};

// Whether `entry` is the name of a temporary file made for `name` (TempFile), and the process id
// of the writer that made it.
std::optional<pid_t> temporary_writer(std::string_view entry, std::string_view name);

// Removes from the private folder `dir` every temporary file of one of `names` whose writer no
// longer runs: what a write cut short by a kill or a crash left. Another running copy's file
// is left alone, and so is `dir` when it is not private. How many were removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& dir, std::span<const std::string_view> names);

// Replaces the file at `path` with `bytes`, whole: the text goes to a new file in the same
// folder, which is flushed to disk and then renamed over the old one, so a kill at any moment
// leaves either the old file or the new one, never a part. The new file keeps the old one's
// permission bits, less write for the group and others (0600 when there was none). The missing
// folders are made as create_private_dirs makes them, and the folder must be private.
// Something at the path that is not a regular file (a folder, a pipe, a link) is refused and
// left as it is. A folder that cannot be made or used is named in the error; the file's own
// errors are just described.
std::expected<void, std::string> write_private_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quill::platform
