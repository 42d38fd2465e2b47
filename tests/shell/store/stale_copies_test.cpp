// A rewrite of a per-user file killed in its middle leaves its temporary copy behind; the next
// start removes every such copy of the four files and of the key file, but none that a writer
// still running owns. Logging out removes any copy of the remembered passwords.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "platform/private_files.hpp"
#include "shell/store/user_files.hpp"
#include "support/app_harness.hpp"
#include "support/files.hpp"
#include "support/kill_mid_write.hpp"

using namespace quill;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* app_id = "test.quill.Shell";
const std::string stored_passwords = test::app_config("[ssh]\ncredentials = \"unsafe\"\nunsafe_warning = false\n");

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// The process id of a process that has ended.
pid_t ended_process() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// A temporary file of `name` as the writer `pid` names it.
fs::path copy_of(const fs::path& dir, std::string_view name, pid_t pid) {
    return dir / ("." + std::string(name) + "." + std::to_string(pid) + ".0123456789ab");
}

TEST(StaleCopies, TheNextStartRemovesWhatKilledRewritesLeft) {
    test::AppHarness h;
    const auto dir = h.app_dir(app_id);
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    // Large enough that the write takes a while, so the kill lands in its middle.
    const std::string old_text(std::size_t{16} << 20, 'o');
    const std::string new_text(std::size_t{16} << 20, 'n');
    const auto held = h.home_.path() / "held";
    fs::create_directories(held);
    for (const auto name : shell::per_user_file_names) {
        SCOPED_TRACE(name);
        const auto file = dir / name;
        test::write_text(file, old_text);
        ::chmod(file.c_str(), 0600);
        const auto result = test::kill_mid_write(dir, new_text.size(),
                                                 [&] { (void)shell::write_file_with_dirs(file, new_text); });
        ASSERT_EQ(result, test::KillResult::killed_mid_write);
        // The real file is old or new, never a part.
        const auto left = test::read_text(file);
        EXPECT_TRUE(left == old_text || left == new_text) << left.size() << " bytes";
        // The copy it left waits beside the folder, so the next kill waits for its own.
        for (const auto& left_name : names_in(dir)) {
            if (left_name.starts_with(".")) fs::rename(dir / left_name, held / left_name);
        }
    }
    ASSERT_EQ(names_in(held).size(), 4u) << "a killed rewrite left no copy";
    for (const auto& copy : names_in(held)) fs::rename(held / copy, dir / copy);
    // The key file's folder: a copy a killed writer left.
    const auto key_dir = h.data_home() / app_id;
    fs::create_directories(key_dir);
    ::chmod(key_dir.c_str(), 0700);
    test::write_text(copy_of(key_dir, "credentials.key", ended_process()), std::string(32, 'k'));

    ASSERT_TRUE(h.make(stored_passwords));
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"credentials", "known_hosts", "setup.toml", "window.toml"}));
    EXPECT_TRUE(names_in(key_dir).empty());
}

TEST(StaleCopies, AWriterStillRunningKeepsItsCopy) {
    test::AppHarness h;
    const auto dir = h.app_dir(app_id);
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    // A second copy of the program, in the middle of writing its known_hosts.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        auto temp = platform::TempFile::create(folder, "known_hosts");
        const char done = temp ? 'y' : 'n';
        (void)::write(ready[1], &done, 1);
        ::pause();
        ::_exit(0);
    }
    char done = 0;
    ASSERT_EQ(::read(ready[0], &done, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(done, 'y');
    const auto live = names_in(dir);
    ASSERT_EQ(live.size(), 1u);
    // And one of a writer long gone, under a name of the same form.
    test::write_text(copy_of(dir, "known_hosts", ended_process()), "partial");
    // Names of another form are not ours to remove.
    test::write_text(dir / ".known_hosts.notes", "mine");
    test::write_text(dir / ".known_hosts.12.0123456789ab.old", "mine");

    ASSERT_TRUE(h.make(stored_passwords));
    std::set<std::string> kept = live;
    kept.insert(".known_hosts.notes");
    kept.insert(".known_hosts.12.0123456789ab.old");
    EXPECT_EQ(names_in(dir), kept);
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
}

TEST(StaleCopies, LoggingOutRemovesAnyCopyOfTheRememberedPasswords) {
    test::AppHarness h;
    ASSERT_TRUE(h.make(stored_passwords));
    auto& app = *h.app;
    const auto dir = h.app_dir(app_id);
    // A login typed on the form that the session reports live: its password is saved.
    test::fill_form(app.controller, "127.0.0.1:1", "victim", "s3cret");
    app.controller.connect();
    ASSERT_TRUE(std::holds_alternative<shell::state::Connecting>(app.controller.state));
    test::attach_test_session(app.controller).send(session::SessionEvent::Connected{});
    h.frame();
    ASSERT_TRUE(fs::exists(dir / "credentials"));
    // A save killed after the start: its copy holds the sealed password too.
    const auto copy = copy_of(dir, "credentials", ended_process());
    fs::copy_file(dir / "credentials", copy);
    app.controller.perform_logout();
    EXPECT_FALSE(fs::exists(dir / "credentials"));
    EXPECT_FALSE(fs::exists(copy));
}

}  // namespace
