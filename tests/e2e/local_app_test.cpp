// Local-program apps run for real under a virtual display: the example shell app and test apps
// whose program ends at once, with on_exit close and restart.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/wait.hpp"
#include "support/xvfb.hpp"

using namespace quill::test;
using namespace std::chrono_literals;

namespace {

// Each test program sits under the build tree with a "test_" prefix: test_app("local_exit_close")
// gives QUILL_BINARY_DIR + "/tests/apps/test_local_exit_close".
std::string test_app(const std::string& name) { return std::string(QUILL_BINARY_DIR) + "/tests/apps/test_" + name; }
const std::string local_shell = std::string(QUILL_BINARY_DIR) + "/local-shell";

// Counts newline characters only, so a final line without a trailing '\n' is not counted; the
// restart test treats this count as the number of runs written to the marker.
std::size_t line_count(const std::filesystem::path& file) {
    const auto text = read_text(file);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The children of `parent` whose program name is `name`.
std::vector<int> children_named(int parent, const std::string& name) {
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto pid = entry.path().filename().string();
        // Only numeric entries under /proc are processes; names such as "self" or "sys" are
        // skipped.
        if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The program name in parentheses may itself contain spaces or ')', so the first '(' and
        // the last ')' bound it.
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        // After the closing parenthesis come a space, the state letter, another space, then the
        // parent pid. For "123 (bash) S 99 ...", close is 9, the state is at 11 and the ppid
        // starts at 13; the size check keeps those reads inside the line.
        if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) continue;
        const std::string comm = line.substr(open + 1, close - open - 1);
        const char state = line[close + 2];
        const int ppid = std::atoi(line.c_str() + close + 4);
        // Zombies are skipped because a killed shell stays listed under its parent until it is
        // reaped, which would make the restart test see two shells.
        if (ppid == parent && comm == name && state != 'Z') found.push_back(std::stoi(pid));
    }
    return found;
}

class LocalAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start";
        // x_ is optional because it needs the display name, which is known only once xvfb_ has
        // started and has been checked.
        x_.emplace(xvfb_.display());
        ASSERT_TRUE(x_->ok());
    }

    std::unique_ptr<Process> start(const std::string& program) {
        // An empty WAYLAND_DISPLAY keeps the toolkit on the X display. The config and data folders
        // point into the temporary home, so the user's own settings are not read. The marker path
        // tells the test program where to record its runs.
        return std::make_unique<Process>(
            std::vector<std::string>{program},
            std::map<std::string, std::string>{{"DISPLAY", xvfb_.display()},
                                               {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
                                               {"XDG_DATA_HOME", (home_.path() / "data").string()},
                                               {"WAYLAND_DISPLAY", ""},
                                               {"QUILL_TEST_MARKER", marker().string()}});
    }

    std::filesystem::path marker() const { return home_.path() / "runs"; }

    // Members are built in declaration order, so the display exists before SetUp connects x_ to
    // it, and it is torn down after x_.
    Xvfb xvfb_{1280, 1024};
    std::optional<XClient> x_;
    TempDir home_;
};

}  // namespace

TEST_F(LocalAppTest, AProgramThatEndsClosesTheWindowWhenSoConfigured) {
    auto p = start(test_app("local_exit_close"));
    auto r = p->finish(30s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_text(marker()), "ran\n") << "the program ran once, then the window closed";
}

TEST_F(LocalAppTest, TheProgramStartsBeforeTheWindowOnTheFirstGrid) {
    // Started before the window, the program inherits none of the settings the window's
    // toolkit is given through the environment (an SDL program run in the terminal would
    // otherwise take this window's class), and it gets the terminal's first grid.
    auto p = start(test_app("local_environment"));
    auto r = p->finish(30s);
    EXPECT_EQ(r.status, 0) << r.err;
    // A leading newline lets the first line match the same "\nNAME=" patterns as every other line.
    const std::string seen = "\n" + read_text(marker());
    EXPECT_NE(seen.find("\nTERM=xterm-256color\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("\nSDL_VIDEO_X11_WMCLASS="), std::string::npos) << seen;
    EXPECT_EQ(seen.find("\nSDL_VIDEO_WAYLAND_WMCLASS="), std::string::npos) << seen;
    // The last line the program writes is its grid, rows then columns.
    EXPECT_TRUE(seen.ends_with("\n35 120\n")) << seen;
}

TEST_F(LocalAppTest, NoSessionBusIsStartedWhereNoneIsNamed) {
    // Without a session bus named, D-Bus would start one with `dbus-launch`, found along PATH:
    // a stand-in first on PATH notes any such start.
    const std::filesystem::path bin = home_.path() / "bin";
    const std::filesystem::path launched = home_.path() / "dbus-launched";
    std::filesystem::create_directories(bin);
    // The stub appends its arguments to `launched` and fails, so the mere existence of that file
    // shows it was called.
    write_text(bin / "dbus-launch", "#!/bin/sh\necho \"$@\" >> '" + launched.string() + "'\nexit 1\n");
    // owner_all includes the execute bit, which the shell script needs to run.
    std::filesystem::permissions(bin / "dbus-launch", std::filesystem::perms::owner_all);
    // PATH may be unset in the test's environment; a minimal fallback keeps the usual tools
    // reachable.
    const char* path = std::getenv("PATH");
    auto p = std::make_unique<Process>(
        std::vector<std::string>{test_app("local_exit_close")},
        std::map<std::string, std::string>{{"DISPLAY", xvfb_.display()},
                                           {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
                                           {"XDG_DATA_HOME", (home_.path() / "data").string()},
                                           {"WAYLAND_DISPLAY", ""},
                                           {"DBUS_SESSION_BUS_ADDRESS", ""},
                                           {"PATH", bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
                                           {"QUILL_TEST_MARKER", marker().string()}});
    auto r = p->finish(30s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_text(marker()), "ran\n");
    EXPECT_FALSE(std::filesystem::exists(launched)) << read_text(launched);
}

TEST_F(LocalAppTest, AProgramThatEndsIsStartedAgainUntilTheWindowCloses) {
    auto p = start(test_app("local_exit_restart"));
    auto w = x_->wait_for_window("LocalExitRestart");
    ASSERT_TRUE(w);
    // At least three lines means the program ended and was started again at least twice while the
    // window stayed open.
    EXPECT_TRUE(wait_until([&] { return line_count(marker()) >= 3; })) << read_text(marker());
    x_->close(w->id);
    auto r = p->finish(20s);
    EXPECT_EQ(r.status, 0) << r.err;
    // Nothing runs on after the window is gone.
    const auto runs = line_count(marker());
    // The count is taken after the process has finished, then checked again after a pause, so a
    // late restart would add a line.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(line_count(marker()), runs);
}

TEST_F(LocalAppTest, TheExampleShellRestartsItsShellAndEndsItWithTheWindow) {
    auto p = start(local_shell);
    auto w = x_->wait_for_window("Local Shell");
    ASSERT_TRUE(w);
    std::vector<int> shells;
    // The lambda stores the list it found, so the pid is still available once the wait succeeds.
    ASSERT_TRUE(wait_until([&] { return (shells = children_named(p->pid(), "bash")).size() == 1; }));
    const int first = shells[0];

    // The shell ends; a new one takes its place.
    ::kill(first, SIGKILL);
    ASSERT_TRUE(wait_until([&] {
        shells = children_named(p->pid(), "bash");
        // A single shell with a different pid shows the old one is gone and a new one has replaced
        // it.
        return shells.size() == 1 && shells[0] != first;
    }));
    const int second = shells[0];

    x_->close(w->id);
    auto r = p->finish(20s);
    EXPECT_EQ(r.status, 0) << r.err;
    // The shell may outlive its parent for a moment, so its end is awaited for up to ten seconds
    // rather than checked once.
    EXPECT_TRUE(wait_until([&] { return !process_running(second); }, 10s)) << "the shell ends with the window";
}
