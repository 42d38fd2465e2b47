// The screen-state machine driven headless: events sent through real channels, one frame at a
// time, deadlines polled by the frames.

#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include "session/reply.hpp"
#include "support/app_harness.hpp"
#include "support/env.hpp"
#include "support/screen_util.hpp"

using namespace quill;
using namespace std::chrono_literals;
using shell::ScreenState;
using Outcome = session::SessionOutcome;
namespace state = shell::state;

namespace {

// One logic step of the controller, with the frames it needs asked of `window` as the
// application asks them.
void pump(shell::ShellController& controller, shell::WindowContext& window) {
    // The step's FrameNeed may carry a delay; only when it does is a repaint asked for after that
    // delay, so a test reads from `window.repaints` exactly the frame requests this step made.
    const shell::FrameNeed need = controller.pump_session_events(false);
    if (need.within) window.request_repaint_after(*need.within);
}

// A server nobody listens on: sessions started against it fail on their own, later.
const std::string nowhere = "127.0.0.1:1";

// The keys land inside an `[ssh]` table with `more` after them, so `ssh_app("on_exit =
// \"close\"")` yields "[ssh]\non_exit = \"close\"\n" before `test::app_config` takes it.
std::string ssh_app(const std::string& ssh_keys, const std::string& more = "") {
    return test::app_config("[ssh]\n" + ssh_keys + "\n" + more);
}

// A complete remembered login with a password of this run, so resume and reinitialize can start.
void remember_login(shell::ShellController& controller) {
    // With the server `nowhere`, any session the controller starts from this login fails later by
    // itself; tests that expect a restart or reconnect therefore check only that `current_session`
    // is set, never that it connected.
    controller.saved = shell::SavedSetup{.server = nowhere, .username = "alice", .kiosk_pin = std::nullopt};
    // The password lives in `remembered_password`, apart from the form's field; `reconnect` needs
    // both this and `saved` before it starts a session, as the last test shows.
    controller.remembered_password.emplace("remembered-pw");
}

// The login form as a user fills it before pressing Connect.
void fill_form(shell::ShellController& controller) {
    // The server is typed with spaces around it; the tests expect "typed.example:2200" both in
    // `saved->server` and in the Unreachable message, so the controller trims what it uses.
    test::fill_form(controller, " typed.example:2200 ", "bob", "typed-pw");
}

// The known_hosts path does not exist, so accepting this change fails; the pin dialog test relies
// on that failure to see whether the timed accept ran.
session::KeyChange key_change() {
    // "SHA256:new" is the fingerprint the prompt is expected to offer for this change.
    return session::KeyChange{"/nonexistent/known_hosts", 3, "SHA256:old", "SHA256:new", "ssh-ed25519 AAAA"};
}

// The index of the state S in ScreenState, so that the tables name their states by type and a
// new order of the states changes no row's meaning.
template <class S, std::size_t I = 0> consteval std::size_t index_of() {
    if constexpr (std::is_same_v<std::variant_alternative_t<I, ScreenState>, S>) {
        return I;
    } else {
        return index_of<S, I + 1>();
    }
}

const char* state_name(const ScreenState& s) {
    // The table is built at compile time from `index_of`, so reordering ScreenState keeps each
    // name with its state.
    static constexpr std::pair<std::size_t, const char*> names[] = {
        {index_of<state::LoginScreen>(), "LoginScreen"},       {index_of<state::Connecting>(), "Connecting"},
        {index_of<state::Reconnecting>(), "Reconnecting"},     {index_of<state::Running>(), "Running"},
        {index_of<state::Interrupted>(), "Interrupted"},       {index_of<state::ConnectionLost>(), "ConnectionLost"},
        {index_of<state::HostKeyPrompt>(), "HostKeyPrompt"},   {index_of<state::ProgramError>(), "ProgramError"}};
    for (const auto& [index, name] : names) {
        if (index == s.index()) return name;
    }
    // The fallback keeps a failure message printable for a state that has no row here.
    return "an unnamed state";
}

}  // namespace

// ---- the outcome table -------------------------------------------------------------------------

struct OutcomeCase {
    // Passed to SCOPED_TRACE, so a failing row is named in the output.
    const char* what;
    std::string config;
    bool from_form;  // the session was started by Connect on the form
    // The end sent through the session's channel before the single frame.
    Outcome outcome;
    // Expected:
    std::size_t state;  // index in ScreenState, from index_of
    // The message the form is expected to show; nullopt means no message.
    std::optional<std::string> login_error = std::nullopt;
    // Checked both on `close_requested` and on the window's close request count.
    bool close = false;
    bool session = false;  // a new session is attached (reinitialize, restart)
    // Every row starts with a remembered password, so true means the frame cleared it.
    bool password_forgotten = false;
    // Compared only when the resulting state is ProgramError.
    std::string program_error = "";
    // True for HostKeyChanged rows, false for HostKeyMismatch rows.
    bool prompt_has_change = false;
    // Whether the prompt has an `accept_at` deadline.
    bool prompt_times_out = false;
};

TEST(StateMachine, OutcomeTable) {
    // The resume and reinitialize delays differ, 7 and 9 seconds, so the deadline checks at the
    // end of the loop show which delay each state used.
    const std::string ssh = ssh_app("resume_every_secs = 7\nreinit_after_secs = 9");
    const std::string ssh_close = ssh_app("on_exit = \"close\"");
    const std::string ssh_reinit = ssh_app("on_exit = \"reinitialize\"");
    const std::string ssh_login = ssh_app("on_exit = \"login\"");
    // A 30 second timed accept; prompts from this config must have `accept_at` within 30 seconds
    // of the frame.
    const std::string ssh_timed = ssh_app("changed_key_accept_after_secs = 30");
    // The delay is given but acceptance is off, so the prompt gets no deadline even though
    // `changed_key_accept_after_secs` is set.
    const std::string ssh_no_accept = ssh_app("changed_key_accept = false\nchanged_key_accept_after_secs = 30");
    // A local program that runs long enough not to end during the test; only `on_exit` differs
    // from `local_close`.
    const std::string local_restart =
        test::app_config("[local]\nprogram = \"sleep\"\nargs = [\"600\"]\non_exit = \"restart\"\n");
    const std::string local_close =
        test::app_config("[local]\nprogram = \"sleep\"\nargs = [\"600\"]\non_exit = \"close\"\n");
    // A config with neither an `[ssh]` nor a `[local]` table.
    const std::string neither = test::app_config("");
    // The message expected for Exited, Lost and NotFound when the session came from the form.
    const std::string closed = "Connection failed: the server closed the connection";
    const auto change = key_change();

    // From the form, every outcome except a key question returns to the form, and AuthFailed also
    // forgets the password. From a running session, `on_exit` decides Exited, Lost and NotFound
    // wait to reinitialize, and Unreachable waits to resume. A changed key without a configured
    // delay gives a prompt with no deadline. A local program restarts even on Lost, and "close"
    // keeps Running while asking the window to close.
    const std::vector<OutcomeCase> cases = {
        // SSH, from the form: every end but a key question returns to the form with a message.
        {.what = "form exited",
         .config = ssh,
         .from_form = true,
         .outcome = Outcome::Exited{},
         .state = index_of<state::LoginScreen>(),
         .login_error = closed},
        {.what = "form lost",
         .config = ssh,
         .from_form = true,
         .outcome = Outcome::Lost{},
         .state = index_of<state::LoginScreen>(),
         .login_error = closed},
        {.what = "form not found",
         .config = ssh,
         .from_form = true,
         .outcome = Outcome::NotFound{},
         .state = index_of<state::LoginScreen>(),
         .login_error = closed},
        {.what = "form unreachable",
         .config = ssh,
         .from_form = true,
         .outcome = Outcome::Unreachable{"timed out"},
         .state = index_of<state::LoginScreen>(),
         .login_error = "Can't reach typed.example:2200: timed out"},
        {.what = "form auth failed",
         .config = ssh,
         .from_form = true,
         .outcome = Outcome::AuthFailed{},
         .state = index_of<state::LoginScreen>(),
         .login_error = "Wrong username or password",
         .password_forgotten = true},
        {.what = "form declined",
         .config = ssh,
         .from_form = true,
         .outcome = Outcome::HostKeyDeclined{},
         .state = index_of<state::LoginScreen>(),
         .login_error = "Server not trusted"},
        {.what = "form failed",
         .config = ssh,
         .from_form = true,
         .outcome = Outcome::Failed{"the server refused to start the session"},
         .state = index_of<state::LoginScreen>(),
         .login_error = "Connection failed: the server refused to start the session"},
        {.what = "form changed key",
         .config = ssh_timed,
         .from_form = true,
         .outcome = Outcome::HostKeyChanged{change},
         .state = index_of<state::HostKeyPrompt>(),
         .prompt_has_change = true,
         .prompt_times_out = true},
        {.what = "form mismatch",
         .config = ssh_timed,
         .from_form = true,
         .outcome = Outcome::HostKeyMismatch{"SHA256:x"},
         .state = index_of<state::HostKeyPrompt>()},
        // SSH, a running session or a reconnect.
        {.what = "running exited, close",
         .config = ssh_close,
         .from_form = false,
         .outcome = Outcome::Exited{},
         .state = index_of<state::Running>(),
         .close = true},
        {.what = "running exited, reinitialize",
         .config = ssh_reinit,
         .from_form = false,
         .outcome = Outcome::Exited{},
         .state = index_of<state::Reconnecting>(),
         .session = true},
        {.what = "running exited, login",
         .config = ssh_login,
         .from_form = false,
         .outcome = Outcome::Exited{},
         .state = index_of<state::LoginScreen>()},
        {.what = "running lost", .config = ssh, .from_form = false, .outcome = Outcome::Lost{}, .state = index_of<state::ConnectionLost>()},
        {.what = "running not found", .config = ssh, .from_form = false, .outcome = Outcome::NotFound{}, .state = index_of<state::ConnectionLost>()},
        {.what = "running unreachable",
         .config = ssh,
         .from_form = false,
         .outcome = Outcome::Unreachable{"server didnt answer"},
         .state = index_of<state::Interrupted>()},
        {.what = "running auth failed",
         .config = ssh,
         .from_form = false,
         .outcome = Outcome::AuthFailed{},
         .state = index_of<state::LoginScreen>(),
         .login_error = "Wrong username or password",
         .password_forgotten = true},
        {.what = "running declined",
         .config = ssh,
         .from_form = false,
         .outcome = Outcome::HostKeyDeclined{},
         .state = index_of<state::LoginScreen>(),
         .login_error = "Server not trusted"},
        {.what = "running failed",
         .config = ssh,
         .from_form = false,
         .outcome = Outcome::Failed{"cant read x: y"},
         .state = index_of<state::LoginScreen>(),
         .login_error = "Connection failed: cant read x: y"},
        {.what = "running changed key",
         .config = ssh_timed,
         .from_form = false,
         .outcome = Outcome::HostKeyChanged{change},
         .state = index_of<state::HostKeyPrompt>(),
         .prompt_has_change = true,
         .prompt_times_out = true},
        {.what = "running changed key, no timed accept",
         .config = ssh_no_accept,
         .from_form = false,
         .outcome = Outcome::HostKeyChanged{change},
         .state = index_of<state::HostKeyPrompt>(),
         .prompt_has_change = true},
        {.what = "running changed key, zero delay",
         .config = ssh,
         .from_form = false,
         .outcome = Outcome::HostKeyChanged{change},
         .state = index_of<state::HostKeyPrompt>(),
         .prompt_has_change = true},
        {.what = "running mismatch",
         .config = ssh_timed,
         .from_form = false,
         .outcome = Outcome::HostKeyMismatch{"SHA256:x"},
         .state = index_of<state::HostKeyPrompt>()},
        // A local program, whatever the state.
        {.what = "local not found",
         .config = local_restart,
         .from_form = false,
         .outcome = Outcome::NotFound{},
         .state = index_of<state::ProgramError>(),
         .program_error = "Couldn't find sleep.\nIt has to be installed for this app to work."},
        {.what = "local failed",
         .config = local_restart,
         .from_form = false,
         .outcome = Outcome::Failed{"no pty"},
         .state = index_of<state::ProgramError>(),
         .program_error = "Couldn't start sleep: no pty"},
        {.what = "local exited, restart",
         .config = local_restart,
         .from_form = false,
         .outcome = Outcome::Exited{},
         .state = index_of<state::Running>(),
         .session = true},
        {.what = "local lost, restart",
         .config = local_restart,
         .from_form = false,
         .outcome = Outcome::Lost{},
         .state = index_of<state::Running>(),
         .session = true},
        {.what = "local exited, close",
         .config = local_close,
         .from_form = false,
         .outcome = Outcome::Exited{},
         .state = index_of<state::Running>(),
         .close = true},
        // Neither: the session is dropped and nothing else happens.
        {.what = "neither", .config = neither, .from_form = false, .outcome = Outcome::Exited{}, .state = index_of<state::Running>()},
    };

    // Each row gets a fresh harness, so no state, session or window record carries over between
    // rows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::AppHarness h;
        ASSERT_TRUE(h.make(c.config));
        auto& app = *h.app;
        // Every row remembers a login, so reinitialize and restart rows have one to use and
        // `password_forgotten` rows show it being cleared.
        remember_login(app.controller);
        // Only form rows fill the form; the Unreachable message names the typed server, trimmed.
        if (c.from_form) {
            fill_form(app.controller);
            app.controller.state = state::Connecting{};
        } else {
            app.controller.state = state::Running{};
        }
        // The sender feeds real channels, so `ended` only queues the outcome and nothing changes
        // until the frame runs.
        const auto sender = test::attach_test_session(app.controller);
        sender.ended(c.outcome);
        // Taken before the frame, so any deadline set during the frame with delay d lies between
        // before + d and now + d, the bounds checked below.
        const auto before = shell::Clock::now();
        h.frame();

        // On failure, the state's name is printed instead of a bare index.
        EXPECT_EQ(app.controller.state.index(), c.state) << state_name(app.controller.state);
        EXPECT_EQ(app.controller.form.login_error, c.login_error);
        EXPECT_EQ(app.controller.close_requested, c.close);
        // `close_requests` counts what reached the window, so a close must pass from the
        // controller to the window in this same frame.
        EXPECT_EQ(h.window.close_requests > 0, c.close) << "the close request reaches the window in the same frame";
        // Only reinitialize and restart attach a new session; in every other row the ended session
        // is dropped.
        EXPECT_EQ(app.controller.current_session.has_value(), c.session);
        // No outcome in the table leaves a trust question open.
        EXPECT_FALSE(app.controller.pending_question);
        EXPECT_EQ(!app.controller.remembered_password.has_value(), c.password_forgotten);
        // Any return to the form wipes the typed password and asks for focus, whichever outcome
        // caused it.
        if (c.state == index_of<state::LoginScreen>()) {
            EXPECT_TRUE(app.controller.form.password.empty()) << "the typed password is wiped on the way back";
            EXPECT_TRUE(app.controller.form.focus_request);
        }
        if (const auto* error = std::get_if<state::ProgramError>(&app.controller.state)) {
            EXPECT_EQ(error->message, c.program_error);
        }
        if (const auto* prompt = std::get_if<state::HostKeyPrompt>(&app.controller.state)) {
            // The prompt records whether the session came from the form, which is what `from_form`
            // set up.
            EXPECT_EQ(prompt->was_connecting, c.from_form);
            EXPECT_EQ(prompt->change.has_value(), c.prompt_has_change);
            EXPECT_EQ(prompt->accept_at.has_value(), c.prompt_times_out);
            EXPECT_FALSE(prompt->error);
            // A changed key offers the change's new fingerprint; a mismatch offers its own string.
            EXPECT_EQ(prompt->offered_fingerprint, c.prompt_has_change ? "SHA256:new" : "SHA256:x");
            if (prompt->change) {
                EXPECT_EQ(*prompt->change, change);
            }
            if (prompt->accept_at) {
                // With `ssh_timed`, the deadline is 30 seconds after a moment within the frame.
                EXPECT_GE(*prompt->accept_at, before + 30s);
                EXPECT_LE(*prompt->accept_at, shell::Clock::now() + 30s);
            }
        }
        if (const auto* interrupted = std::get_if<state::Interrupted>(&app.controller.state)) {
            // Interrupted waits `resume_every_secs`, 7 seconds in `ssh`.
            EXPECT_GE(interrupted->retry_at, before + 7s);
            EXPECT_LE(interrupted->retry_at, shell::Clock::now() + 7s);
        }
        if (const auto* lost = std::get_if<state::ConnectionLost>(&app.controller.state)) {
            // ConnectionLost waits `reinit_after_secs`, 9 seconds in `ssh`.
            EXPECT_GE(lost->retry_at, before + 9s);
            EXPECT_LE(lost->retry_at, shell::Clock::now() + 9s);
        }
    }
}

// ---- the batch of one frame ------------------------------------------------------------------

// The controller alone, with no toolkit context and no interface: a login from the form
// connects, its output reaches the screen, the login is remembered, and the lost session's
// deadline asks the window for frames.
TEST(StateMachine, TheControllerRunsWithoutTheInterface) {
    const test::UserFolders folders;
    // No toolkit context exists going in; the check after the block shows that neither building
    // nor destroying the controller created one.
    ASSERT_EQ(ImGui::GetCurrentContext(), nullptr);
    // The runtime is started here rather than by the harness, and is shut down by hand after the
    // controller's scope ends.
    auto runtime = platform::Runtime::start(2);
    ASSERT_TRUE(runtime) << runtime.error();
    auto settings = config::load_config(ssh_app("reinit_after_secs = 9"));
    ASSERT_TRUE(settings);
    test::RecordingWindow window;
    {
        shell::ShellController controller(**runtime, std::move(*settings), false, window.waker());
        EXPECT_TRUE(std::holds_alternative<state::LoginScreen>(controller.state));
        fill_form(controller);
        controller.state = state::Connecting{};
        auto session = test::attach_test_session(controller);
        // Connected and the output are queued before one step, which handles them in order:
        // Connected installs the screen, then "hello" is written to it.
        session.send(session::SessionEvent::Connected{});
        session.output("hello");
        pump(controller, window);
        EXPECT_TRUE(std::holds_alternative<state::Running>(controller.state)) << state_name(controller.state);
        EXPECT_EQ(term::testing::row_text(controller.screen, 0), "hello");
        // The login from the form is saved with the server trimmed.
        ASSERT_TRUE(controller.saved);
        EXPECT_EQ(controller.saved->server, "typed.example:2200");
        EXPECT_EQ(controller.saved->username, "bob");

        // `reinit_after_secs` is 9, so the lost session waits in ConnectionLost with no session,
        // and `pump` must pass on that step's delay as a repaint request.
        session.ended(Outcome::Lost{});
        pump(controller, window);
        EXPECT_TRUE(std::holds_alternative<state::ConnectionLost>(controller.state)) << state_name(controller.state);
        EXPECT_FALSE(controller.current_session);
        EXPECT_FALSE(window.repaints.empty()) << "the pending reinitialize asks for frames";
    }
    // Still no context after the controller is destroyed.
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    (*runtime)->shutdown();
}

TEST(StateMachine, TwoTrustQuestionsInOneBatchLeaveTheSecondOpen) {
    test::AppHarness h;
    ASSERT_TRUE(h.make(ssh_app("")));
    auto& app = *h.app;
    fill_form(app.controller);
    app.controller.state = state::Connecting{};
    const auto sender = test::attach_test_session(app.controller);
    // Each channel gives a reply end, sent with the question, and an answer end; `try_get` gives
    // nullopt until a reply is made.
    auto [reply1, answer1] = session::reply_channel();
    auto [reply2, answer2] = session::reply_channel();
    sender.send(session::SessionEvent::AskHostKey{"SHA256:first", std::move(reply1)});
    sender.send(session::SessionEvent::AskHostKey{"SHA256:second", std::move(reply2)});
    // Both questions are handled in one frame; the newer one replaces the older, which is refused
    // at once.
    h.frame();

    ASSERT_TRUE(app.controller.pending_question);
    EXPECT_EQ(app.controller.pending_question->fingerprint, "SHA256:second");
    EXPECT_EQ(answer1.try_get(), std::optional<bool>(false)) << "the first question is refused";
    EXPECT_EQ(answer2.try_get(), std::nullopt) << "the second waits for the user";
    // A question changes no state; the machine stays in Connecting.
    EXPECT_TRUE(std::holds_alternative<state::Connecting>(app.controller.state));

    // The session ending refuses the open question too.
    sender.ended(Outcome::HostKeyDeclined{});
    // The end refuses the open question, so the reply channel is not left waiting.
    h.frame();
    EXPECT_FALSE(app.controller.pending_question);
    EXPECT_EQ(answer2.try_get(), std::optional<bool>(false));
}

TEST(StateMachine, TrustQuestionAfterTheEndOfItsSessionIsRefused) {
    test::AppHarness h;
    ASSERT_TRUE(h.make(ssh_app("on_exit = \"reinitialize\"")));
    auto& app = *h.app;
    remember_login(app.controller);
    app.controller.state = state::Running{};
    const auto sender = test::attach_test_session(app.controller);
    auto [reply, answer] = session::reply_channel();
    // The end is queued before the question, so the question is handled after its session is gone.
    sender.ended(Outcome::Exited{});
    sender.send(session::SessionEvent::AskHostKey{"SHA256:late", std::move(reply)});
    h.frame();
    // `on_exit` is reinitialize, so the end moves to Reconnecting before the late question
    // arrives.
    EXPECT_TRUE(std::holds_alternative<state::Reconnecting>(app.controller.state));
    EXPECT_FALSE(app.controller.pending_question) << "nobody is left to ask";
    EXPECT_EQ(answer.try_get(), std::optional<bool>(false));
}

TEST(StateMachine, OutputAfterEndedGoesToTheScreenCurrentThen) {
    test::AppHarness h;
    ASSERT_TRUE(h.make(test::app_config("[local]\nprogram = \"sleep\"\nargs = [\"600\"]\non_exit = \"restart\"\n")));
    auto& app = *h.app;
    // The state is not set here; the restart row of the table shows a local program staying in
    // Running.
    const auto sender = test::attach_test_session(app.controller);
    sender.output("before");
    sender.ended(Outcome::Exited{});
    sender.output("after");
    // One frame handles output, end, output in order; the restart between them replaces the
    // screen.
    h.frame();

    // The restart installed a fresh screen between the two outputs.
    EXPECT_TRUE(std::holds_alternative<state::Running>(app.controller.state));
    ASSERT_TRUE(app.controller.current_session);
    // Row 0 shows only "after", so "before" went to the screen that was replaced.
    EXPECT_EQ(term::testing::row_text(app.controller.screen, 0), "after");
}

TEST(StateMachine, ConnectedInstallsAFreshScreenAndSavesOnlyALoginFromTheForm) {
    struct Case {
        const char* what;
        ScreenState before;
        bool saves;
    };
    // The four states from which a Connected may arrive; only Connecting counts as a login from
    // the form.
    const std::vector<Case> cases = {
        {"from the form", state::Connecting{}, true},
        {"resumed", state::Interrupted{shell::Clock::now()}, false},
        {"reinitialized", state::ConnectionLost{shell::Clock::now()}, false},
        {"remembered login", state::Reconnecting{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::AppHarness h;
        ASSERT_TRUE(h.make(ssh_app("")));
        auto& app = *h.app;
        // The form is filled in every case, so the non-form cases can show that its password stays
        // put.
        fill_form(app.controller);
        app.controller.state = c.before;
        const auto sender = test::attach_test_session(app.controller);
        // An unfinished sequence and mouse state that the fresh screen must not inherit.
        sender.output("old text\x1b[?1000h\x1b[3");
        // The first frame writes the old text and leaves the parser inside the unfinished
        // "\x1b[3"; if the fresh screen kept that parser, "m!" would complete it and row 0 would
        // not read "m!".
        h.frame();
        // Set directly, so the test shows Connected clearing it.
        app.controller.mouse.button_held = true;
        sender.send(session::SessionEvent::Connected{});
        sender.output("m!");
        h.frame();

        EXPECT_TRUE(std::holds_alternative<state::Running>(app.controller.state));
        EXPECT_EQ(term::testing::row_text(app.controller.screen, 0), "m!") << "the parser starts afresh";
        EXPECT_FALSE(app.controller.screen.mouse_click);
        EXPECT_FALSE(app.controller.mouse.button_held);
        // The fresh screen keeps the 35 by 120 size it has in this harness.
        EXPECT_EQ(app.controller.screen.rows, 35u);
        EXPECT_EQ(app.controller.screen.cols, 120u);
        // Only a login from the form is saved, and only then does its password move from the form
        // to `remembered_password`.
        EXPECT_EQ(app.controller.saved.has_value(), c.saves);
        EXPECT_EQ(app.controller.remembered_password.has_value(), c.saves);
        if (c.saves) {
            EXPECT_EQ(app.controller.saved->server, "typed.example:2200");
            EXPECT_EQ(app.controller.saved->username, "bob");
            EXPECT_EQ(app.controller.remembered_password->view(), "typed-pw");
            EXPECT_TRUE(app.controller.form.password.empty()) << "the password left the form";
        } else {
            // Otherwise the typed password stays in the form, untouched.
            EXPECT_EQ(app.controller.form.password.view(), "typed-pw");
        }
    }
}

// ---- deadlines ---------------------------------------------------------------------------------

TEST(StateMachine, ZeroDelaysStartTheNextSessionInTheFrameOfTheEnd) {
    struct Case {
        const char* what;
        Outcome outcome;
        std::size_t state;
    };
    const std::vector<Case> cases = {
        {"resume", Outcome::Unreachable{"session closed"}, index_of<state::Interrupted>()},
        {"reinitialize", Outcome::Lost{}, index_of<state::ConnectionLost>()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::AppHarness h;
        // Both delays are zero, so each deadline is due in the frame that sets it.
        ASSERT_TRUE(h.make(ssh_app("resume_every_secs = 0\nreinit_after_secs = 0")));
        auto& app = *h.app;
        remember_login(app.controller);
        app.controller.state = state::Running{};
        const auto sender = test::attach_test_session(app.controller);
        sender.ended(c.outcome);
        h.frame();
        // The state stays Interrupted or ConnectionLost while the new session starts, rather than
        // going to Running before that session connects.
        EXPECT_EQ(app.controller.state.index(), c.state) << "the card stays while the new session starts";
        EXPECT_TRUE(app.controller.current_session) << "the new session started in the same frame";
        // With a session attached, no deadline is pending, so no repaint is asked for.
        EXPECT_TRUE(h.window.repaints.empty()) << "with a session attached nothing is pending";
    }
}

TEST(StateMachine, PendingDeadlinesAskForFramesAtMostAQuarterSecondApart) {
    test::AppHarness h;
    // The 3 second delay is far longer than a quarter second, so the first request is capped at
    // 250ms.
    ASSERT_TRUE(h.make(ssh_app("resume_every_secs = 3")));
    auto& app = *h.app;
    remember_login(app.controller);
    app.controller.state = state::Running{};
    test::attach_test_session(app.controller).ended(Outcome::Unreachable{"x"});
    h.frame();
    ASSERT_TRUE(std::holds_alternative<state::Interrupted>(app.controller.state));
    ASSERT_FALSE(h.window.repaints.empty());
    EXPECT_EQ(h.window.repaints.back(), 250ms);

    // Close to the deadline the frame is asked for at the deadline itself. The deadline is as
    // far off as it can be while still nearer than a quarter second, so that a loaded machine
    // has the most time to draw the frame before it passes.
    constexpr auto near = 240ms;
    static_assert(near < 250ms);
    // Replaces the deadline with one 240ms off; the frame must ask for a delay above zero and no
    // later than that.
    app.controller.state = state::Interrupted{shell::Clock::now() + near};
    h.frame();
    EXPECT_GT(h.window.repaints.back(), 0ms);
    EXPECT_LE(h.window.repaints.back(), near);
    // The deadline has not passed, so no session starts yet.
    EXPECT_FALSE(app.controller.current_session);

    // Retry now: the deadline is now, and the frame starts the session.
    std::get<state::Interrupted>(app.controller.state).retry_at = shell::Clock::now();
    // Cleared so the checks below see only this frame's requests.
    h.window.repaints.clear();
    h.frame();
    // The retry starts a session but keeps Interrupted; with the session attached, no repaint is
    // asked for.
    EXPECT_TRUE(std::holds_alternative<state::Interrupted>(app.controller.state));
    EXPECT_TRUE(app.controller.current_session);
    EXPECT_TRUE(h.window.repaints.empty());
}

TEST(StateMachine, DeadlineBeyondTheClockNeverFires) {
    // The largest count a TOML integer holds, far beyond what the clock can add.
    const auto max = std::to_string(std::numeric_limits<std::int64_t>::max());
    test::AppHarness h;
    // All three delays are set to this maximum, one for each outcome below.
    ASSERT_TRUE(h.make(ssh_app("resume_every_secs = " + max + "\nreinit_after_secs = " + max +
                               "\nchanged_key_accept_after_secs = " + max)));
    auto& app = *h.app;
    remember_login(app.controller);

    const std::vector<Outcome> outcomes = {Outcome::Unreachable{"x"}, Outcome::Lost{},
                                           Outcome::HostKeyChanged{key_change()}};
    for (const auto& outcome : outcomes) {
        // The row is named by the outcome's own description.
        SCOPED_TRACE(outcome.describe());
        // Each outcome starts from Running with a fresh session, in the same harness.
        app.controller.state = state::Running{};
        test::attach_test_session(app.controller).ended(outcome);
        h.window.repaints.clear();
        // Five frames give a deadline several chances to fire; a deadline that wrapped around the
        // clock would look already due.
        for (int i = 0; i < 5; ++i) h.frame();
        // The outcome moved the state away from Running even though its deadline never comes.
        EXPECT_NE(app.controller.state.index(), index_of<state::Running>());
        EXPECT_FALSE(app.controller.current_session) << "never due";
        EXPECT_TRUE(h.window.repaints.empty()) << "nothing to count down to";
        if (const auto* prompt = std::get_if<state::HostKeyPrompt>(&app.controller.state)) {
            // For the changed key, the timed accept would fail on the missing known_hosts file and
            // set `error`; no error shows it never ran.
            EXPECT_FALSE(prompt->error) << "the acceptance never ran";
        }
    }

    // Near the end of the clock's range too.
    const auto late = shell::Instant::max() - 1s;
    // Adding 2 seconds to one second before the end saturates at `Instant::max()` rather than
    // wrapping.
    EXPECT_EQ(shell::deadline_after(late, 2), shell::Instant::max());
    // A delay of zero returns the instant unchanged.
    EXPECT_EQ(shell::deadline_after(late, 0), late);
    // A count of seconds far beyond the clock's range also saturates at the maximum.
    EXPECT_EQ(shell::deadline_after(shell::Clock::now(), std::numeric_limits<std::uint64_t>::max()),
              shell::Instant::max());
}

TEST(StateMachine, OpenPinDialogHoldsTheTimedAcceptBack) {
    test::AppHarness h;
    ASSERT_TRUE(h.make(ssh_app("changed_key_accept_after_secs = 1")));
    auto& app = *h.app;
    // The deadline is one second in the past, so it is already due when the frames run.
    app.controller.state = state::HostKeyPrompt{.offered_fingerprint = "SHA256:new",
                                                .change = key_change(),
                                                .error = std::nullopt,
                                                .accept_at = shell::Clock::now() - 1s};
    // An open pin entry for accepting the key holds the due accept back.
    app.ui.dialog = shell::Dialog::pin_entry(shell::PinPurpose::AcceptKey);
    h.window.repaints.clear();
    // Three frames, none of which may fire the accept or ask for a repaint.
    for (int i = 0; i < 3; ++i) h.frame();
    auto* prompt = std::get_if<state::HostKeyPrompt>(&app.controller.state);
    ASSERT_NE(prompt, nullptr);
    EXPECT_FALSE(prompt->error) << "held back while the dialog is open";
    EXPECT_TRUE(prompt->accept_at);
    EXPECT_TRUE(h.window.repaints.empty());

    // The first frame after the dialog closes fires it; its failure (no such file) stays on the
    // card and the timer does not repeat.
    app.ui.dialog = shell::Dialog{};
    // The first frame with no dialog runs the accept, which fails because `key_change()` names a
    // file that does not exist.
    h.frame();
    prompt = std::get_if<state::HostKeyPrompt>(&app.controller.state);
    ASSERT_NE(prompt, nullptr);
    ASSERT_TRUE(prompt->error);
    // `accept_at` is cleared when the accept runs, so it fires once.
    EXPECT_FALSE(prompt->accept_at);
    const auto error = *prompt->error;
    h.frame();
    // A later frame leaves the same error, so the accept did not run again.
    EXPECT_EQ(std::get<state::HostKeyPrompt>(app.controller.state).error, error);
}

// ---- the small state operations ----------------------------------------------------------------

TEST(StateMachine, AutoLoginAndServerTextFollowTheRememberedLogin) {
    struct Case {
        const char* what;
        std::string ssh;  // keys of [ssh]
        std::optional<shell::SavedSetup> saved;
        std::string typed;
        bool auto_login;
        std::string server_text;
    };
    // Builds a remembered login with no kiosk pin.
    const auto setup = [](std::string server, std::string user) {
        return shell::SavedSetup{.server = std::move(server), .username = std::move(user), .kiosk_pin = std::nullopt};
    };
    // The typed and saved servers are trimmed, but a fixed `server` in `[ssh]` is used as written
    // and wins over `saved`. Auto-login needs a non-blank server from one of these and a user
    // name: "blank server" falls back to the typed text, "fixed server" auto-logs in with an empty
    // saved server, and "fixed but empty" blocks it though the saved login is complete.
    const std::vector<Case> cases = {
        {"nothing saved", "", std::nullopt, "  typed  ", false, "typed"},
        {"complete", "", setup(" saved:22 ", "u"), "typed", true, "saved:22"},
        {"no user name", "", setup("saved", ""), "typed", false, "saved"},
        {"blank server", "", setup(" \t ", "u"), " typed ", false, "typed"},
        {"fixed server", "server = \" fixed \"", setup("", "u"), "typed", true, " fixed "},
        {"fixed but empty", "server = \"\"", setup("saved", "u"), "typed", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::AppHarness h;
        ASSERT_TRUE(h.make(ssh_app(c.ssh)));
        auto& app = *h.app;
        app.controller.saved = c.saved;
        app.controller.form.server = c.typed;
        EXPECT_EQ(app.controller.can_auto_login(), c.auto_login);
        EXPECT_EQ(app.controller.server_text(), c.server_text);

        // Back on the form, the focus goes to the password when only it is missing.
        app.controller.form.focus_field = shell::LoginField::Username;
        app.controller.form.password.assign("pw");
        // The message becomes the form's error, and the typed password is wiped.
        app.controller.back_to_login(std::string("message"));
        EXPECT_EQ(app.controller.form.login_error, "message");
        EXPECT_TRUE(app.controller.form.password.empty());
        EXPECT_TRUE(app.controller.form.focus_request);
        // The password gets the focus exactly when `can_auto_login` holds, that is when server and
        // user are known.
        EXPECT_EQ(app.controller.form.focus_field,
                  c.auto_login ? shell::LoginField::Password : shell::LoginField::Username);
    }
}

TEST(StateMachine, ReconnectWithoutALoginOrPasswordReturnsToTheForm) {
    test::AppHarness h;
    ASSERT_TRUE(h.make(ssh_app("")));
    auto& app = *h.app;
    // No remembered login.
    app.controller.reconnect(state::Reconnecting{});
    // With nothing remembered, the controller goes to the form with no error message.
    EXPECT_TRUE(std::holds_alternative<state::LoginScreen>(app.controller.state));
    EXPECT_FALSE(app.controller.form.login_error);

    // A login but no password anywhere.
    app.controller.saved = shell::SavedSetup{.server = nowhere, .username = "alice", .kiosk_pin = std::nullopt};
    // A login with no remembered password also returns to the form quietly and starts no session.
    app.controller.reconnect(state::Reconnecting{});
    EXPECT_TRUE(std::holds_alternative<state::LoginScreen>(app.controller.state));
    EXPECT_FALSE(app.controller.form.login_error);
    EXPECT_FALSE(app.controller.current_session);

    // A server text that does not parse.
    app.controller.saved->server = "[::1";
    // A password is given here so the server text is parsed, and "[::1" fails for its missing
    // bracket.
    app.controller.remembered_password.emplace("pw");
    app.controller.reconnect(state::Reconnecting{});
    // The parse error becomes the form's message.
    EXPECT_EQ(app.controller.form.login_error, "missing ] in server");

    // The remembered password of this run.
    app.controller.saved->server = nowhere;
    // The state passed in becomes the state while the session starts, here ConnectionLost.
    app.controller.reconnect(state::ConnectionLost{shell::Clock::now()});
    EXPECT_TRUE(std::holds_alternative<state::ConnectionLost>(app.controller.state));
    // The login and this run's password are both present, so a session is attached; it fails later
    // against `nowhere`.
    EXPECT_TRUE(app.controller.current_session);
}
