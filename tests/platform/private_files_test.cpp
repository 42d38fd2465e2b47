// The user's own folders and files: what counts as only the user's, what is refused, and the
// whole-file replacement that a kill cannot leave half done. The tests run as root, who may
// open anything: they check owners, modes and links, never whether the system would allow
// access.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>

#include "platform/private_files.hpp"
#include "support/files.hpp"
#include "support/kill_mid_write.hpp"
#include "support/temp_dir.hpp"

namespace quill::platform {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;
using test::write_text;

constexpr uid_t nobody = 65534;

struct stat status_of(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

using test::mode_of;

void own_and_mode(const fs::path& path, uid_t owner, mode_t mode) {
    ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
    if (!fs::is_symlink(path)) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    }
}

// What a folder holds, by name.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PrivateFolders, OnlyTheUsersOwnThatOthersMayNotWrite) {
    TempDir dir;
    struct Case {
        const char* what;
        std::function<fs::path(const fs::path&)> make;  // given the case's place, makes what is tested
        std::optional<std::string> problem;
    };
    const auto folder = [](uid_t owner, mode_t mode) {
        return [=](const fs::path& p) {
            fs::create_directory(p);
            own_and_mode(p, owner, mode);
            return p;
        };
    };
    const auto link_to = [](uid_t link_owner, std::function<fs::path(const fs::path&)> target) {
        return [=](const fs::path& p) {
            const auto real = target(fs::path(p.string() + "-target"));
            fs::create_directory_symlink(real, p);
            own_and_mode(p, link_owner, 0);
            return p;
        };
    };
    const Case cases[] = {
        {"missing: made private when needed", [](const fs::path& p) { return p; }, std::nullopt},
        {"the user's, 0700", folder(0, 0700), std::nullopt},
        {"the user's, 0755", folder(0, 0755), std::nullopt},
        {"the user's, 0750", folder(0, 0750), std::nullopt},
        {"the group may write", folder(0, 0770), "other users may write to it"},
        {"all may write", folder(0, 0777), "other users may write to it"},
        {"all may write, sticky", folder(0, 01777), "other users may write to it"},
        {"only others may write", folder(0, 0702), "other users may write to it"},
        {"another user's, 0700", folder(nobody, 0700), "it belongs to another user"},
        {"another user's, 0777", folder(nobody, 0777), "it belongs to another user"},
        {"a file",
         [](const fs::path& p) {
             write_text(p, "x");
             return p;
         },
         "it is not a folder"},
        {"the user's link to the user's folder", link_to(0, folder(0, 0700)), std::nullopt},
        {"the user's link to another user's folder", link_to(0, folder(nobody, 0700)), "it belongs to another user"},
        {"another user's link to the user's folder", link_to(nobody, folder(0, 0700)), "it belongs to another user"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = c.make(dir.path() / ("case" + std::to_string(n++)));
        EXPECT_EQ(private_folder_problem(path), c.problem);
        // Nothing is written into a folder that has a problem, and nothing is made in it.
        const auto written = write_private_file(path / "setup.toml", "x");
        EXPECT_EQ(written.has_value(), !c.problem) << (written ? "" : written.error());
        if (c.problem && fs::is_directory(path)) {
            EXPECT_TRUE(names_in(path).empty());
        }
        if (!c.problem) {
            EXPECT_EQ(read_text(path / "setup.toml"), "x");
        }
    }
}

TEST(PrivateFolders, AFolderSomeoneElseMadeFirstIsNotWrittenInto) {
    // The folder was missing when the program looked, and another user made it before the first
    // write: it is not taken because it now exists.
    TempDir dir;
    const auto app = dir.path() / "config" / "app";
    EXPECT_EQ(private_folder_problem(app), std::nullopt);
    fs::create_directories(app);
    own_and_mode(app, nobody, 0777);
    const auto written = write_private_file(app / "credentials", "secret");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), app.string() + ": it belongs to another user");
    EXPECT_TRUE(names_in(app).empty());
    const auto made = create_private_dirs(app);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), app.string() + ": it belongs to another user");
}

TEST(PrivateFiles, OpenedOnlyWhenTheFileAndItsFolderAreTheUsersAlone) {
    TempDir dir;
    struct Case {
        const char* what;
        mode_t folder_mode;
        uid_t folder_owner;
        std::function<void(const fs::path&)> make;  // makes the file at the path
        bool opened;                                // something is there
        std::optional<std::string> error;           // none: opened for reading
    };
    const auto file = [](uid_t owner, mode_t mode) {
        return [=](const fs::path& p) {
            write_text(p, "text");
            own_and_mode(p, owner, mode);
        };
    };
    const auto none = [](const fs::path&) {};
    const Case cases[] = {
        {"the user's, 0600", 0700, 0, file(0, 0600), true, std::nullopt},
        {"the user's, 0644 in 0755", 0755, 0, file(0, 0644), true, std::nullopt},
        {"the group may write", 0700, 0, file(0, 0660), true, "other users may write to it"},
        {"all may write", 0755, 0, file(0, 0666), true, "other users may write to it"},
        {"another user's", 0755, 0, file(nobody, 0600), true, "it belongs to another user"},
        {"a link to the user's file", 0700, 0,
         [](const fs::path& p) {
             write_text(p.string() + "-real", "text");
             fs::create_symlink(p.string() + "-real", p);
         },
         true, "not a regular file"},
        {"missing", 0700, 0, none, false, "No such file or directory"},
        {"in a folder all may write", 0777, 0, file(0, 0600), true, "{folder}: other users may write to it"},
        {"missing, in a folder all may write", 0777, 0, none, true, "{folder}: other users may write to it"},
        {"in another user's folder", 0700, nobody, file(0, 0600), true, "{folder}: it belongs to another user"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto folder = dir.path() / ("case" + std::to_string(n++));
        fs::create_directory(folder);
        const auto path = folder / "known_hosts";
        c.make(path);
        own_and_mode(folder, c.folder_owner, c.folder_mode);
        const auto read = read_private_file(path, 1024);
        if (!c.error) {
            ASSERT_TRUE(read) << read.error().text;
            EXPECT_EQ(*read, "text");
            continue;
        }
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().opened, c.opened);
        std::string error = *c.error;
        if (error.starts_with("{folder}")) error.replace(0, 8, folder.string());
        EXPECT_EQ(read.error().text, error);
        if (!c.opened) continue;  // nothing there, in a folder that may hold it: no refusal
        // What is not trusted is not appended to, and nothing is made in its place.
        const bool was_there = fs::exists(fs::symlink_status(path));
        const auto before = read_text(path);
        EXPECT_FALSE(open_private_file(path, O_WRONLY | O_APPEND | O_CREAT));
        EXPECT_EQ(read_text(path), before);
        EXPECT_EQ(fs::exists(fs::symlink_status(path)), was_there);
    }
}

TEST(PrivateFiles, ARewriteReplacesTheFileWholeAndKeepsItsMode) {
    TempDir dir;
    const auto file = dir.path() / "known_hosts";
    write_text(file, "old text\n");
    ::chmod(file.c_str(), 0640);
    // A second name for the old file: a rewrite in place would change what it shows too.
    fs::create_hard_link(file, dir.path() / "old");
    const auto old_inode = status_of(file).st_ino;
    ASSERT_TRUE(write_private_file(file, "new text\n"));
    EXPECT_EQ(read_text(file), "new text\n");
    EXPECT_EQ(read_text(dir.path() / "old"), "old text\n");
    EXPECT_NE(status_of(file).st_ino, old_inode);
    EXPECT_EQ(mode_of(file), 0640u);
    // No temporary file is left beside it.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"known_hosts", "old"}));

    // A file others may write is replaced by one they may not; another user's by the user's.
    struct Case {
        uid_t owner;
        mode_t mode;
        unsigned after;
    };
    for (const auto& c : {Case{0, 0666, 0644}, Case{0, 0620, 0600}, Case{nobody, 0644, 0644}, Case{0, 04755, 0755}}) {
        SCOPED_TRACE(c.mode);
        write_text(file, "old");
        own_and_mode(file, c.owner, c.mode);
        ASSERT_TRUE(write_private_file(file, "new"));
        EXPECT_EQ(read_text(file), "new");
        EXPECT_EQ(mode_of(file), c.after);
        EXPECT_EQ(status_of(file).st_uid, ::geteuid());
    }
}

TEST(PrivateFiles, ARewriteLeavesALinkAndWhatItPointsTo) {
    TempDir dir;
    const auto target = dir.path() / "elsewhere";
    write_text(target, "not ours to change\n");
    const auto file = dir.path() / "setup.toml";
    fs::create_symlink(target, file);
    EXPECT_EQ(write_private_file(file, "x"), std::unexpected(std::string("not a regular file")));
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(read_text(target), "not ours to change\n");
    // A dangling one is not written through either.
    fs::remove(target);
    EXPECT_FALSE(write_private_file(file, "x"));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"setup.toml"});
}

TEST(PrivateFiles, AKillAtAnyMomentLeavesTheOldFileOrTheNewOne) {
    // Large enough that the write takes a while, so the kill lands in its middle.
    TempDir dir;
    const auto file = dir.path() / "credentials";
    const std::string old_text(std::size_t{48} << 20, 'o');
    const std::string new_text(std::size_t{48} << 20, 'n');
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        write_text(file, old_text);
        ::chmod(file.c_str(), 0600);
        const auto result =
            test::kill_mid_write(dir.path(), new_text.size(), [&] { (void)write_private_file(file, new_text); });
        ASSERT_EQ(result, test::KillResult::killed_mid_write);
        const std::string left = read_text(file);
        EXPECT_TRUE(left == old_text || left == new_text) << left.size() << " bytes, neither the old nor the new";
        EXPECT_EQ(mode_of(file), 0600u);
        // What the killed writer left beside it is only its own temporary file.
        for (const auto& name : names_in(dir.path())) {
            if (name != "credentials") {
                EXPECT_TRUE(name.starts_with(".credentials.")) << name;
                fs::remove(dir.path() / name);
            }
        }
    }
}

}  // namespace
}  // namespace quill::platform
