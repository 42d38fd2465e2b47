// The per-user files: the common writer, every rewrite of a per-user file, and the remembered
// login in "setup.toml".

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <toml++/toml.h>

#include "platform/app_config_dir.hpp"
#include "session/ssh/known_hosts.hpp"
#include "shell/store/credentials.hpp"
#include "shell/store/user_files.hpp"
#include "shell/store/window_size_store.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/process.hpp"

using namespace quill::shell;
using quill::test::read_text;
using quill::test::RecordingWindow;
using quill::test::TempDir;
using quill::test::UserFolders;
using quill::test::write_text;

namespace {

using quill::test::mode_of;

}  // namespace

// Both missing folders, a and b, are created at 0700, and the new file at 0600.
TEST(WriteFileWithDirs, MakesPrivateFoldersAndFile) {
    TempDir dir;
    const auto file = dir.path() / "a" / "b" / "setup.toml";
    ASSERT_TRUE(write_file_with_dirs(file, "x = 1\n"));
    EXPECT_EQ(read_text(file), "x = 1\n");
    EXPECT_EQ(mode_of(dir.path() / "a"), 0700u);
    EXPECT_EQ(mode_of(dir.path() / "a" / "b"), 0700u);
    EXPECT_EQ(mode_of(file), 0600u);

    // Truncated, not appended; an existing file keeps the mode it has.
    ::chmod(file.c_str(), 0640);
    // The rewrite replaces the whole text, so "y" leaves no trace of "x = 1\n", and the 0640 set
    // just above is kept rather than reset to 0600.
    ASSERT_TRUE(write_file_with_dirs(file, "y"));
    EXPECT_EQ(read_text(file), "y");
    EXPECT_EQ(mode_of(file), 0640u);

    // Empty content is a valid file.
    ASSERT_TRUE(write_file_with_dirs(file, ""));
    EXPECT_EQ(read_text(file), "");
}

// Failures come back as an error text holding the system's message, and the checks search it for
// the not-a-directory and is-a-directory wording.
TEST(WriteFileWithDirs, ReportsWhatBlocksIt) {
    TempDir dir;
    write_text(dir.path() / "plain", "not a folder");
    // A file where a folder should be (fails for root too, unlike permission bits).
    auto r = write_file_with_dirs(dir.path() / "plain" / "sub" / "f", "x");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("Not a directory"), std::string::npos) << r.error();
    // A folder where the file should be.
    std::filesystem::create_directory(dir.path() / "taken");
    // Here the path itself names a folder, so no file may be written in its place.
    r = write_file_with_dirs(dir.path() / "taken", "x");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("Is a directory"), std::string::npos) << r.error();
}

// read_setup gives no saved login both for a missing file and for any fault: broken TOML, bytes
// that are not UTF-8, a known key of the wrong type, or a key given twice. An empty file gives the
// defaults, and unknown keys or tables are skipped. The PIN text is taken as written, not checked,
// so "aaa…$x" passes.
TEST(SetupFile, ReadCases) {
    struct Case {
        const char* what;
        std::optional<std::string> file;    // none: no file
        std::optional<SavedSetup> expected;  // none: no saved login
    };
    // As the write cases show, the defaults are an empty server and username, login_shell false,
    // both remember flags true, and no PIN.
    const SavedSetup defaults{};
    const std::string pin(32, 'a');
    const std::vector<Case> cases = {
        {"missing file", std::nullopt, std::nullopt},
        {"empty file", "", defaults},
        {"only username", "username = \"ann\"\n",
         SavedSetup{.server = "", .username = "ann", .kiosk_pin = std::nullopt}},
        {"everything",
         "server = \"host:2222\"\nusername = \"ann\"\nlogin_shell = true\nremember_server = false\n"
         "remember_username = false\nkiosk_pin = \"" +
             pin + "$x\"\n",
         SavedSetup{.server = "host:2222",
                    .username = "ann",
                    .kiosk_pin = pin + "$x",
                    .login_shell = true,
                    .remember_server = false,
                    .remember_username = false}},
        {"keys in any order", "login_shell = true\nserver = \"h\"\n",
         SavedSetup{.server = "h", .username = "", .kiosk_pin = std::nullopt, .login_shell = true}},
        {"unknown key ignored", "server = \"h\"\ncolour = 3\n[extra]\na = 1\n",
         SavedSetup{.server = "h", .username = "", .kiosk_pin = std::nullopt}},
        {"broken TOML", "server = = \"h\"\n", std::nullopt},
        {"not UTF-8", "server = \"\xff\"\n", std::nullopt},
        {"server a number", "server = 5\nusername = \"ann\"\n", std::nullopt},
        {"username a table", "[username]\na = 1\n", std::nullopt},
        {"flag a text", "login_shell = \"true\"\n", std::nullopt},
        {"remember flag a number", "remember_server = 1\n", std::nullopt},
        {"pin a number", "kiosk_pin = 1234\n", std::nullopt},
        {"a key twice", "server = \"a\"\nserver = \"b\"\n", std::nullopt},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.file) write_text(dir.path() / "setup.toml", *c.file);
        EXPECT_EQ(read_setup(dir.path()), c.expected) << c.what;
    }
}

TEST(SetupFile, AFileTooLargeToBeOursIsNoSavedLoginAndStaysAsItIs) {
    const std::string login = "username = \"ann\"\n";
    // padded_to builds a file of exactly size bytes: the 17-byte login line, a '#', size minus 19
    // dashes, and a newline, where the 2 counts the '#' and the newline; for size 100 that is 17 +
    // 1 + 81 + 1. The comment keeps the file valid TOML, so only its size can get it refused.
    const auto padded_to = [&](std::size_t size) {
        return login + "#" + std::string(size - login.size() - 2, '-') + "\n";
    };
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        std::uintmax_t size;
        bool read;
    };
    // per_user_file_limit is inclusive: a file of exactly that size is read, and one byte more is
    // not.
    const Case cases[] = {
        {"at the limit", [&](const auto& p) { write_text(p, padded_to(per_user_file_limit)); }, per_user_file_limit,
         true},
        {"a byte over", [&](const auto& p) { write_text(p, padded_to(per_user_file_limit + 1)); },
         per_user_file_limit + 1, false},
        // Taken in whole it would ask for 64 GiB of memory.
        {"64 GiB, sparse", [](const auto& p) { quill::test::make_sparse_file(p, std::uintmax_t{64} << 30); },
         std::uintmax_t{64} << 30, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        c.make(dir.path() / "setup.toml");
        const auto setup = read_setup(dir.path());
        EXPECT_EQ(setup.has_value(), c.read) << c.what;
        if (setup) {
            EXPECT_EQ(setup->username, "ann") << c.what;
        }
        // A refused file is left at its size, not cut or rewritten.
        EXPECT_EQ(std::filesystem::file_size(dir.path() / "setup.toml"), c.size) << c.what;
    }
}

TEST(SetupFile, WriteCases) {
    struct Case {
        const char* what;
        SavedSetup setup;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"defaults",
         {},
         "server = \"\"\nusername = \"\"\nlogin_shell = false\nremember_server = true\nremember_username = true\n"},
        {"with PIN text",
         {.server = "h:22", .username = "ann", .kiosk_pin = "s$h", .login_shell = true, .remember_server = false},
         "server = \"h:22\"\nusername = \"ann\"\nlogin_shell = true\nremember_server = false\nremember_username = "
         "true\n"
         "kiosk_pin = \"s$h\"\n"},
        {"texts that need escapes",
         {.server = "a\"b\\c", .username = "tab\there\x01", .kiosk_pin = std::nullopt, .remember_username = false},
         "server = \"a\\\"b\\\\c\"\nusername = \"tab\\there\\u0001\"\nlogin_shell = false\nremember_server = true\n"
         "remember_username = false\n"},
        {"non-ASCII",
         {.server = "hôst", .username = "ünïcødé", .kiosk_pin = std::nullopt},
         "server = \"hôst\"\nusername = \"ünïcødé\"\nlogin_shell = false\nremember_server = true\nremember_username = "
         "true\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(setup_text(c.setup), c.text) << c.what;
        // What is written reads back the same, through the real per-user folder.
        UserFolders folders;
        const auto dir = quill::platform::app_config_dir("test.quill.Setup");
        ASSERT_TRUE(dir);
        // write_setup gives no result, so the checks read back the file, its mode of 0600 and the
        // folder's 0700.
        write_setup(*dir, c.setup);
        EXPECT_EQ(read_text(*dir / "setup.toml"), c.text) << c.what;
        EXPECT_EQ(read_setup(*dir), c.setup) << c.what;
        EXPECT_EQ(mode_of(*dir), 0700u) << c.what;
        EXPECT_EQ(mode_of(*dir / "setup.toml"), 0600u) << c.what;
    }
}

// A plain file where the folder chain should start blocks the write; write_setup prints nothing on
// stderr and makes no folder.
TEST(SetupFile, UnwritableFolderIsSilent) {
    TempDir dir;
    write_text(dir.path() / "file", "");
    testing::internal::CaptureStderr();
    write_setup(dir.path() / "file" / "app", SavedSetup{.server = "h", .username = "u", .kiosk_pin = std::nullopt});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "file" / "app"));
}

// With a FIFO at the setup path, read_setup returns no saved login instead of blocking on an open
// that waits for a writer; otherwise the test would hang.
TEST(SetupFile, NamedPipeIsNotWaitedOn) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir.path() / "setup.toml").c_str(), 0600), 0);
    EXPECT_FALSE(read_setup(dir.path()));
}

TEST(PerUserFiles, EveryRewriteReplacesTheFileWhole) {
    // Each file the program rewrites, over an old one that has a second name (a hard link): a
    // rewrite in place would show through that name, a replacement leaves it the old text. So
    // a kill during the write leaves the old file, never a part; and the mode stays.
    UserFolders folders;
    const auto dir = *quill::platform::app_config_dir("test.quill.Files");
    std::filesystem::create_directories(dir);
    TempDir keys;
    // ssh-keygen makes a real ed25519 public key, so the known_hosts rewrite gets a key line that
    // replace_known_host_key accepts.
    quill::test::run_command("ssh-keygen -q -t ed25519 -N '' -C '' -f " + (keys.path() / "k").string() +
                             " </dev/null >/dev/null 2>&1");
    auto key = read_text(keys.path() / "k.pub");
    // Drops the trailing newline and spaces that the .pub file ends with, leaving a single key
    // line.
    key.erase(key.find_last_not_of(" \n") + 1);
    const std::pair<const char*, std::function<void()>> rewrites[] = {
        {"setup.toml",
         [&] { write_setup(dir, SavedSetup{.server = "h", .username = "u", .kiosk_pin = std::nullopt}); }},
        {"window.toml",
         [&] {
             WindowSizeStore store(dir);
             // The size seen at t0 and seen again one second later is the one held long enough for
             // the store to write it.
             const auto t0 = std::chrono::steady_clock::now();
             store.observe(WindowInfo{InnerSize{800, 600}}, t0);
             store.observe(WindowInfo{InnerSize{900, 700}}, t0);
             store.observe(WindowInfo{InnerSize{900, 700}}, t0 + std::chrono::seconds(1));
         }},
        {"credentials",
         [&] {
             FileStore store(dir / "credentials", quill::platform::DataProtection::for_app("test.quill.Files"));
             // Setting one password makes FileStore rewrite the credentials file, using the app's
             // DataProtection.
             store.set("u@h:22", quill::platform::Secret("pw"));
         }},
        {"known_hosts",
         [&] { ASSERT_TRUE(quill::session::ssh::replace_known_host_key(dir / "known_hosts", "h", 22, key)); }},
    };
    for (const auto& [name, rewrite] : rewrites) {
        SCOPED_TRACE(name);
        const auto file = dir / name;
        // Each file starts as "# old\n" at 0640, unlike the 0600 a new file gets, so the check
        // after the rewrite shows that the mode was kept.
        write_text(file, "# old\n");
        ::chmod(file.c_str(), 0640);
        const auto second_name = dir / (std::string(name) + ".old");
        // The hard link shares the old file's inode: a write in place would change what
        // second_name reads, while a rename over the name would not.
        std::filesystem::create_hard_link(file, second_name);
        rewrite();
        EXPECT_NE(read_text(file), "# old\n");
        EXPECT_EQ(read_text(second_name), "# old\n");
        EXPECT_EQ(mode_of(file), 0640u);
    }
}
