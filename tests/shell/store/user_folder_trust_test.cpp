// Per-user folders that someone else could have prepared: another user's folder, or one that
// others may write, in a shared configuration folder. Such a folder is not used at all, a banner
// says which and why, and nothing the program does reaches the files it holds or links to.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "shell/store/credentials.hpp"
#include "shell/store/window_size_store.hpp"
#include "support/app_harness.hpp"
#include "support/files.hpp"

using namespace quill;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace state = shell::state;

namespace {

constexpr uid_t nobody = 65534;
constexpr const char* app_id = "test.quill.Shell";

const std::string stored_passwords = test::app_config("[ssh]\ncredentials = \"unsafe\"\nunsafe_warning = false\n");

struct FileState {
    std::string text;
    unsigned mode = 0;
    uid_t owner = 0;
    bool operator==(const FileState&) const = default;
};

FileState state_of(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {};
    return FileState{test::read_text(path), info.st_mode & 07777u, info.st_uid};
}

// What the folder holds, by name: a link's target, or "file".
std::map<std::string, std::string> listing(const fs::path& dir) {
    std::map<std::string, std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names[entry.path().filename().string()] = entry.is_symlink() ? fs::read_symlink(entry).string() : "file";
    }
    return names;
}

// A login typed on the form that the session reports live: the login, and with a file store
// the password, are saved.
void log_in_from_form(test::AppHarness& h) {
    auto& app = *h.app;
    test::fill_form(app.controller, "127.0.0.1:1", "victim", "s3cret");
    app.controller.connect();
    ASSERT_TRUE(std::holds_alternative<state::Connecting>(app.controller.state))
        << app.controller.form.login_error.value_or("");
    test::attach_test_session(app.controller).send(session::SessionEvent::Connected{});
    h.frame();
    ASSERT_TRUE(std::holds_alternative<state::Running>(app.controller.state));
}

// The window resized and left at its new size long enough to be written.
void resize_window(shell::ShellApp& app) {
    ASSERT_TRUE(app.window_size);
    const auto start = shell::Clock::now();
    app.window_size->observe(shell::WindowInfo{shell::InnerSize{800, 600}}, start);
    app.window_size->observe(shell::WindowInfo{shell::InnerSize{900, 700}}, start);
    app.window_size->observe(shell::WindowInfo{shell::InnerSize{900, 700}}, start + 600ms);
    EXPECT_FALSE(app.window_size->has_pending());
}

std::vector<std::string> banner_texts(const shell::ShellApp& app) {
    std::vector<std::string> texts;
    for (const auto& banner : app.ui.banners) {
        EXPECT_TRUE(banner.on_login_screen) << banner.text;
        texts.push_back(banner.text);
    }
    return texts;
}

}  // namespace

TEST(UserFolderTrust, AFolderSomeoneElseCouldHavePreparedIsNotUsed) {
    struct Case {
        const char* what;
        uid_t owner;
        mode_t mode;
        std::string reason;
    };
    const Case cases[] = {
        {"another user's, open to all", nobody, 0777, "it belongs to another user"},
        {"another user's, closed", nobody, 0700, "it belongs to another user"},
        {"the user's, open to all", 0, 0777, "other users may write to it"},
        {"the user's, open to the group", 0, 0770, "other users may write to it"},
        {"the user's, open to all but sticky", 0, 01777, "other users may write to it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::AppHarness h;
        // The victim's own files elsewhere, and links to them in the prepared folder.
        const auto victim = h.home_.path() / "victim";
        fs::create_directories(victim);
        std::map<std::string, fs::path> targets;
        for (const char* name : {"credentials", "setup.toml", "window.toml", "known_hosts"}) {
            targets[name] = victim / (std::string(name) + ".mine");
            test::write_text(targets[name], std::string("the victim's ") + name + "\n");
            ::chmod(targets[name].c_str(), 0644);
        }
        const auto dir = h.app_dir(app_id);
        fs::create_directories(dir);
        for (const auto& [name, target] : targets) fs::create_symlink(target, dir / name);
        ASSERT_EQ(::chown(dir.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
        std::map<std::string, FileState> before;
        for (const auto& [name, target] : targets) before[name] = state_of(target);
        const auto folder_before = listing(dir);

        ASSERT_TRUE(h.make(stored_passwords));
        auto& app = *h.app;
        // As without a per-user folder: nothing read, passwords in memory, every server asked
        // about again; the banner names the folder and why.
        EXPECT_EQ(banner_texts(app), std::vector<std::string>{dir.string() + " is not used: " + c.reason});
        EXPECT_FALSE(app.controller.data_dir);
        EXPECT_FALSE(app.controller.saved);
        EXPECT_NE(dynamic_cast<shell::MemoryStore*>(app.controller.store.get()), nullptr);
        auto params = app.controller.build_ssh_params("127.0.0.1:1", "victim", platform::Secret("pw"), false);
        ASSERT_TRUE(params) << params.error();
        EXPECT_FALSE(params->known_hosts);

        log_in_from_form(h);
        resize_window(app);
        app.on_exit();
        EXPECT_EQ(app.controller.store->get("victim@127.0.0.1:1")->view(), "s3cret");

        // The targets, the links and the folder are as they were.
        for (const auto& [name, target] : targets) EXPECT_EQ(state_of(target), before[name]) << name;
        EXPECT_EQ(listing(dir), folder_before);
        struct stat info {};
        ASSERT_EQ(::stat(dir.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, c.owner);
        EXPECT_EQ(info.st_mode & 07777u, c.mode);
    }
}

TEST(UserFolderTrust, TheUsersOwnFolderIsUsedWhateverItsReadBits) {
    for (const mode_t mode : {0700u, 0750u, 0755u}) {
        SCOPED_TRACE(mode);
        test::AppHarness h;
        const auto dir = h.app_dir(app_id);
        fs::create_directories(dir);
        ::chmod(dir.c_str(), mode);
        ASSERT_TRUE(h.make(stored_passwords));
        auto& app = *h.app;
        EXPECT_TRUE(banner_texts(app).empty());
        EXPECT_EQ(app.controller.data_dir, dir);
        log_in_from_form(h);
        EXPECT_TRUE(fs::is_regular_file(dir / "setup.toml"));
        EXPECT_TRUE(fs::is_regular_file(dir / "credentials"));
        EXPECT_EQ(state_of(dir).mode, mode) << "left as the user set it";
    }
}

// A folder above the per-user folder that someone else may write lets them move the user's folder
// aside with one rename and put a fresh one in its place: such a folder is refused like the
// per-user folder itself, and nothing in it is read or written.
TEST(UserFolderTrust, AFolderAboveThatOthersCouldChangeKeepsTheFolderUnused) {
    struct Case {
        const char* what;
        uid_t owner;
        mode_t mode;
        std::optional<std::string> reason;  // nothing: the folder is used
    };
    const Case cases[] = {
        {"open to the group", 0, 0775, "other users may write to {}"},
        {"open to all", 0, 0777, "other users may write to {}"},
        {"another user's", nobody, 0755, "{} belongs to another user"},
        {"open to all but sticky", 0, 01777, std::nullopt},
        {"the user's alone", 0, 0755, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::AppHarness h;
        const auto dir = h.app_dir(app_id);
        fs::create_directories(dir);
        ::chmod(dir.c_str(), 0700);
        test::write_text(dir / "setup.toml", "server = \"example.org\"\nusername = \"victim\"\n");
        ::chmod((dir / "setup.toml").c_str(), 0600);
        const auto above = dir.parent_path();
        ASSERT_EQ(::chown(above.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(above.c_str(), c.mode), 0);
        const auto folder_before = listing(dir);

        ASSERT_TRUE(h.make(stored_passwords));
        auto& app = *h.app;
        if (!c.reason) {
            EXPECT_TRUE(banner_texts(app).empty());
            EXPECT_EQ(app.controller.data_dir, dir);
            ASSERT_TRUE(app.controller.saved);
            continue;
        }
        std::string reason = *c.reason;
        reason.replace(reason.find("{}"), 2, above.string());
        EXPECT_EQ(banner_texts(app), std::vector<std::string>{dir.string() + " is not used: " + reason});
        EXPECT_FALSE(app.controller.data_dir);
        EXPECT_FALSE(app.controller.saved) << "read from a folder that could have been swapped";
        log_in_from_form(h);
        resize_window(app);
        app.on_exit();
        EXPECT_EQ(listing(dir), folder_before) << "written into a folder that could have been swapped";
        ::chmod(above.c_str(), 0700);
    }
}

TEST(UserFolderTrust, AKeyFolderSomeoneElseCouldHavePreparedSealsNothing) {
    test::AppHarness h;
    // The key's data folder, prepared by another user with a key of their choosing.
    const auto key_dir = h.data_home() / app_id;
    fs::create_directories(key_dir);
    test::write_text(key_dir / "credentials.key", std::string(32, 'k'));
    ASSERT_EQ(::chown(key_dir.c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chmod(key_dir.c_str(), 0777), 0);
    const auto key_before = state_of(key_dir / "credentials.key");

    ASSERT_TRUE(h.make(stored_passwords));
    auto& app = *h.app;
    EXPECT_EQ(banner_texts(app),
              std::vector<std::string>{key_dir.string() + " is not used: it belongs to another user"});
    // The login is saved in the user's own folder; the password only in memory, since nothing
    // can be sealed.
    testing::internal::CaptureStderr();
    log_in_from_form(h);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cant write " + (h.app_dir(app_id) / "credentials").string() + ": "), std::string::npos) << err;
    EXPECT_TRUE(fs::is_regular_file(h.app_dir(app_id) / "setup.toml"));
    EXPECT_FALSE(fs::exists(h.app_dir(app_id) / "credentials"));
    EXPECT_EQ(app.controller.store->get("victim@127.0.0.1:1")->view(), "s3cret");
    EXPECT_EQ(state_of(key_dir / "credentials.key"), key_before);
}

TEST(UserFolderTrust, FilesOthersMayWriteInTheUsersFolderAreNotRead) {
    // A folder of the user's own at 0755 is fine; a remembered login or password file that others
    // may write, or that belongs to another user, is not taken: it could name their server or
    // hold a password of their choosing.
    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner;
        bool read;
    };
    const Case cases[] = {
        {"the user's, 0600", 0600, 0, true},
        {"the user's, 0644", 0644, 0, true},
        {"writable by the group", 0664, 0, false},
        {"writable by all", 0666, 0, false},
        {"another user's", 0644, nobody, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::AppHarness h;
        const auto dir = h.app_dir(app_id);
        fs::create_directories(dir);
        ::chmod(dir.c_str(), 0755);
        test::write_text(dir / "setup.toml", "server = \"planted:22\"\nusername = \"victim\"\n");
        test::write_text(dir / "credentials", "\"victim@planted:22\" = \"Y0hjPQ==\"\n");  // older form of "pw"
        for (const char* name : {"setup.toml", "credentials"}) {
            ASSERT_EQ(::chown((dir / name).c_str(), c.owner, c.owner), 0);
            ASSERT_EQ(::chmod((dir / name).c_str(), c.mode), 0);
        }
        ASSERT_TRUE(h.make(stored_passwords));
        auto& app = *h.app;
        EXPECT_TRUE(banner_texts(app).empty());
        EXPECT_EQ(app.controller.saved.has_value(), c.read);
        EXPECT_EQ(app.controller.store->get("victim@planted:22").has_value(), c.read);
    }
}
