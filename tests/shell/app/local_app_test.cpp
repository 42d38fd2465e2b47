// A local program as the app runs it: started before the first frame, restarted or closing the
// window when it ends, an error card when it cannot run.

#include <gtest/gtest.h>

#include "support/app_harness.hpp"
#include "support/files.hpp"
#include "support/screen_util.hpp"

using namespace quill;
using namespace std::chrono_literals;
namespace state = shell::state;

namespace {

// The program name and on_exit are quoted here, but args is inserted as written, so callers pass
// TOML array text.
std::string local_app(const std::string& program, const std::string& args, const std::string& on_exit) {
    return test::app_config("[local]\nprogram = \"" + program + "\"\nargs = " + args + "\non_exit = \"" + on_exit +
                            "\"\n");
}

// The test scripts append one line per run, so this counts how many times the program has started.
std::size_t line_count(const std::filesystem::path& file) {
    const auto text = test::read_text(file);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

// make itself starts the program, so state is Running and a session exists before any frame is
// drawn.
TEST(LocalApp, TheProgramStartsBeforeTheFirstFrame) {
    test::AppHarness h;
    ASSERT_TRUE(h.make(local_app("sh", R"(["-c", "printf started; exec sleep 600"])", "close")));
    auto& app = *h.app;
    // No frame drawn yet.
    EXPECT_TRUE(std::holds_alternative<state::Running>(app.controller.state));
    ASSERT_TRUE(app.controller.current_session);
    // Its first output wakes the window before any frame has run.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (h.window.wakes() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_GT(h.window.wakes(), 0);
    EXPECT_TRUE(h.frames_until([&] { return term::testing::row_text(app.controller.screen, 0) == "started"; }));
    EXPECT_FALSE(app.controller.close_requested);
}

TEST(LocalApp, AProgramStartedBeforeTheWindowIsTakenOverAndNotStartedAgain) {
    test::AppHarness h;
    const auto runs = h.home_.path() / "runs";
    test::ScopedEnv runs_env("QUILL_TEST_RUNS", runs.string());
    const std::string text =
        local_app("sh", R"(["-c", "echo run >> \"$QUILL_TEST_RUNS\"; stty size; exec sleep 600"])", "close");
    auto cfg = config::load_config(text);
    ASSERT_TRUE(cfg) << cfg.error().message;
    // Started from the configuration alone, before any window or app exists. The result is then
    // handed to make.
    auto started = shell::start_local_program(*cfg);
    ASSERT_TRUE(started);
    // It runs, and its output waits, with no window and no app yet.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (line_count(runs) == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(line_count(runs), 1u);
    ASSERT_TRUE(h.make(text, false, std::move(started)));
    auto& app = *h.app;
    EXPECT_TRUE(std::holds_alternative<state::Running>(app.controller.state));
    // The terminal's first grid, as the app gives a program it starts itself.
    EXPECT_TRUE(h.frames_until([&] { return term::testing::row_text(app.controller.screen, 0) == "35 120"; }))
        << term::testing::row_text(app.controller.screen, 0);
    EXPECT_EQ(line_count(runs), 1u) << "the app started a second program";
    EXPECT_FALSE(app.controller.close_requested);
}

// Wakes sent before connect are merged into a single call when the target connects. Each wake
// after connect calls the target once, so two before and two after give three calls.
TEST(LocalApp, WakesBeforeTheWindowArePassedOnOnceItIsThere) {
    // (wakes before the target is connected, wakes after) -> calls of the target
    struct Case {
        int before, after, calls;
    };
    for (const Case c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{3, 0, 1}, Case{0, 2, 2}, Case{2, 2, 3}}) {
        shell::WakeRelay relay;
        // The wake function is taken before any target exists, as a program started before the
        // window would use it.
        const auto wake = relay.wake();
        for (int i = 0; i < c.before; ++i) wake();
        int calls = 0;
        relay.connect([&calls] { ++calls; });
        for (int i = 0; i < c.after; ++i) wake();
        EXPECT_EQ(calls, c.calls) << c.before << " before, " << c.after << " after";
    }
}

TEST(LocalApp, NoProgramIsStartedEarlyForAnSshApp) {
    auto cfg = config::load_config(std::string(test::ssh_app_toml));
    ASSERT_TRUE(cfg) << cfg.error().message;
    // Only a local app has a program to start early, so nothing is returned here.
    EXPECT_FALSE(shell::start_local_program(*cfg));
}

TEST(LocalApp, AProgramThatEndsIsStartedAgainOnAFreshScreen) {
    test::AppHarness h;
    const auto runs = h.home_.path() / "runs";
    test::ScopedEnv runs_env("QUILL_TEST_RUNS", runs.string());
    // Each run appends a line, prints "run" with the count so far, and ends at once. With on_exit
    // = "restart" this repeats, so waiting for three lines proves two restarts.
    ASSERT_TRUE(h.make(local_app(
        "sh", R"(["-c", "echo run >> \"$QUILL_TEST_RUNS\"; printf 'run %s' \"$(wc -l < \"$QUILL_TEST_RUNS\")\""])",
        "restart")));
    auto& app = *h.app;
    EXPECT_TRUE(h.frames_until([&] { return line_count(runs) >= 3; }));
    EXPECT_TRUE(std::holds_alternative<state::Running>(app.controller.state));
    EXPECT_FALSE(app.controller.close_requested);
    EXPECT_EQ(h.window.close_requests, 0);
    // Each run prints on a screen of its own: never two runs' texts on one row.
    const auto row = term::testing::row_text(app.controller.screen, 0);
    // Row 0 is empty on a fresh screen before a run prints. Otherwise it holds exactly one "run "
    // text, because a second "run" anywhere after the start would mean an old screen was reused.
    EXPECT_TRUE(row.empty() || (row.starts_with("run ") && row.find("run", 1) == std::string::npos)) << row;
}

TEST(LocalApp, AProgramThatEndsClosesTheWindowWhenSoConfigured) {
    test::AppHarness h;
    // The true program ends at once, so the app should ask to close with no session left.
    ASSERT_TRUE(h.make(local_app("true", "[]", "close")));
    auto& app = *h.app;
    EXPECT_TRUE(h.frames_until([&] { return app.controller.close_requested; }));
    EXPECT_FALSE(app.controller.current_session);
    const int asked = h.window.close_requests;
    EXPECT_GE(asked, 1);
    h.frame();
    EXPECT_EQ(h.window.close_requests, asked + 1) << "asked again every frame until the window closes";
}

TEST(LocalApp, AMissingProgramShowsItsCardAndRetryTriesAgain) {
    test::AppHarness h;
    ASSERT_TRUE(h.make(local_app("quill-no-such-program", "[]", "restart")));
    auto& app = *h.app;
    // A program name that cannot be found puts the app in the ProgramError state, whose message is
    // checked below.
    EXPECT_TRUE(h.frames_until([&] { return std::holds_alternative<state::ProgramError>(app.controller.state); }));
    EXPECT_EQ(std::get<state::ProgramError>(app.controller.state).message,
              "Couldn't find quill-no-such-program.\nIt has to be installed for this app to work.");
    EXPECT_FALSE(app.controller.current_session);

    // Retrying goes back to Running at once, then falls back to the error card because the program
    // is still missing.
    app.controller.restart_local();
    EXPECT_TRUE(std::holds_alternative<state::Running>(app.controller.state));
    EXPECT_TRUE(h.frames_until([&] { return std::holds_alternative<state::ProgramError>(app.controller.state); }));
}

TEST(LocalApp, NoRememberedLoginIsReadWithoutAnSshSection) {
    test::AppHarness h;
    const auto dir = h.app_dir();
    std::filesystem::create_directories(dir);
    // setup.toml holds a server and user, but the config below has no ssh section, so the app must
    // not load them.
    test::write_text(dir / "setup.toml", "server = \"example\"\nusername = \"alice\"\n");
    ASSERT_TRUE(h.make(local_app("sleep", R"(["600"])", "close")));
    auto& app = *h.app;
    EXPECT_FALSE(app.controller.saved);
    EXPECT_TRUE(std::holds_alternative<state::Running>(app.controller.state));
}
