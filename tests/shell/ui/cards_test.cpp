// State cards: what each state's card says and offers under each configuration, countdowns,
// the buttons' effects, and the card's placement and button-row centring.

#include <gtest/gtest.h>

#include "shell/ui/cards.hpp"
#include "support/app_harness.hpp"
#include "support/app_harness.hpp"

using namespace quill;
using shell::CardButton;
using shell::Clock;
using test::AppHarness;
using namespace std::chrono_literals;

TEST(CardCountdown, WholeSecondsRoundedUpAndZeroOncePassed) {
    const auto now = Clock::now();
    // A deadline that has already passed shows "0" and never a negative number.
    EXPECT_EQ(shell::secs_left(now, now), "0");
    EXPECT_EQ(shell::secs_left(now - 3s, now), "0");
    // The count rounds up: 1ns left shows "1", 1s plus 1ns shows "2", and 4200ms shows "5".
    EXPECT_EQ(shell::secs_left(now + 1ns, now), "1");
    EXPECT_EQ(shell::secs_left(now + 1s, now), "1");
    EXPECT_EQ(shell::secs_left(now + 1s + 1ns, now), "2");
    EXPECT_EQ(shell::secs_left(now + 4200ms, now), "5");
    // Even the farthest possible deadline still gives some text.
    EXPECT_FALSE(shell::secs_left(shell::Instant::max(), now).empty());
}

namespace {

// These strings are what the card shows: SHA256:old as the known key and SHA256:new as the new
// one.
session::KeyChange change() {
    return session::KeyChange{"/home/u/.config/x/known_hosts", 7, "SHA256:old", "SHA256:new", "ssh-ed25519 AAAA"};
}

// Labels are dropped and order is kept, so the cases compare which buttons appear and in what
// sequence, without the label text.
std::vector<CardButton> kinds(const shell::StatusCard& card) {
    std::vector<CardButton> out;
    for (const auto& [kind, label] : card.buttons) out.push_back(kind);
    return out;
}

}  // namespace

// Each case builds an app from ssh_head plus its own [ssh] lines, sets or clears a saved login and
// an attached session, forces a state, and asks for the card at one fixed now.
TEST(CardContent, EveryStateUnderEachConfiguration) {
    using B = CardButton;
    struct Case {
        const char* what;
        std::string ssh;  // appended to [ssh]
        bool saved = false;
        bool attached = false;
        shell::ScreenState state;
        std::string title;
        std::string body = "";  // empty: not checked
        std::optional<std::string> alarm_line = std::nullopt;
        bool spinner = false;
        std::vector<B> buttons = {};
    };
    const auto now = Clock::now();
    // 4500ms ahead rounds up to 5, which is the "5s" the countdown cases expect.
    const auto later = now + 4500ms;
    const std::string server = "server = \"example.org\"\n";
    // The table shows these rules. Retry now appears only with no session attached and
    // retry_button on. Logout needs a saved login and logout_button on. Cancel appears on a prompt
    // from the form (was_connecting). With no server in [ssh], the body names the form's trimmed
    // server. A write error takes the countdown's place in the alarm line.
    const Case cases[] = {
        {.what = "reconnecting",
         .ssh = server,
         .saved = true,
         .attached = true,
         .state = shell::state::Reconnecting{},
         .title = "Connecting to example.org...",
         .spinner = true,
         .buttons = {B::Logout}},
        {.what = "reconnecting, logout button off",
         .ssh = server + "logout_button = false\n",
         .saved = true,
         .attached = true,
         .state = shell::state::Reconnecting{},
         .title = "Connecting to example.org...",
         .spinner = true},
        {.what = "interrupted",
         .ssh = server,
         .saved = true,
         .state = shell::state::Interrupted{later},
         .title = "Connection Interrupted...",
         .body = "Trying to resume connection",
         .spinner = true,
         .buttons = {B::RetryNow, B::Logout}},
        {.what = "interrupted, resuming",
         .ssh = server,
         .saved = true,
         .attached = true,
         .state = shell::state::Interrupted{later},
         .title = "Connection Interrupted...",
         .body = "Trying to resume connection",
         .spinner = true,
         .buttons = {B::Logout}},
        {.what = "interrupted, no retry button, no saved login",
         .ssh = server + "retry_button = false\n",
         .state = shell::state::Interrupted{later},
         .title = "Connection Interrupted...",
         .body = "Trying to resume connection",
         .spinner = true},
        {.what = "lost, counting down",
         .ssh = server,
         .saved = true,
         .state = shell::state::ConnectionLost{later},
         .title = "Connection Lost...",
         .body = "Reinitializing in 5s",
         .buttons = {B::RetryNow, B::Logout}},
        {.what = "lost, deadline passed and reconnecting",
         .ssh = server,
         .saved = true,
         .attached = true,
         .state = shell::state::ConnectionLost{now - 1s},
         .title = "Connection Lost...",
         .body = "Reinitializing in 0s",
         .spinner = true,
         .buttons = {B::Logout}},
        {.what = "changed key from the form",
         .ssh = "",
         .state = shell::state::HostKeyPrompt{.offered_fingerprint = "SHA256:new",
                                              .change = change(),
                                              .error = std::nullopt,
                                              .accept_at = later,
                                              .was_connecting = true},
         .title = "WARNING: THE SERVER'S IDENTITY HAS CHANGED",
         .body = "typed.example identified itself with a different key than last time.\n"
                 "Someone could be listening in on this connection (a man in the middle attack),\n"
                 "or the server was reinstalled. Don't continue unless you know which one it is.\n\n"
                 "Known key: SHA256:old\nNew key:   SHA256:new",
         .alarm_line = "Accepting the new key in 5s",
         .buttons = {B::AcceptKey, B::RetryNow, B::Cancel}},
        {.what = "changed key on a reconnect, accept off",
         .ssh = server + "changed_key_accept = false\n",
         .saved = true,
         .state = shell::state::HostKeyPrompt{.offered_fingerprint = "SHA256:new",
                                              .change = change(),
                                              .error = std::string("cant write it: disk full"),
                                              .accept_at = std::nullopt},
         .title = "WARNING: THE SERVER'S IDENTITY HAS CHANGED",
         .alarm_line = "cant write it: disk full",
         .buttons = {B::RetryNow, B::Logout}},
        {.what = "mismatch from the form, no retry",
         .ssh = server + "retry_button = false\n",
         .state = shell::state::HostKeyPrompt{.offered_fingerprint = "SHA256:new",
                                              .change = std::nullopt,
                                              .error = std::nullopt,
                                              .accept_at = std::nullopt,
                                              .was_connecting = true},
         .title = "WARNING: THE SERVER'S IDENTITY HAS CHANGED",
         .body = "example.org identified itself with a key this app doesn't trust.\n"
                 "Someone could be listening in on this connection (a man in the middle attack).\n\nKey: SHA256:new",
         .buttons = {B::Cancel}},
        {.what = "mismatch on a reconnect without a saved login",
         .ssh = server,
         .state = shell::state::HostKeyPrompt{.offered_fingerprint = "SHA256:new",
                                              .change = std::nullopt,
                                              .error = std::nullopt,
                                              .accept_at = std::nullopt},
         .title = "WARNING: THE SERVER'S IDENTITY HAS CHANGED",
         .buttons = {B::RetryNow}},
        {.what = "program error",
         .ssh = server,
         .saved = true,
         .state = shell::state::ProgramError{"Couldn't start x: no"},
         .title = "",
         .body = "Couldn't start x: no",
         .buttons = {B::Retry, B::Exit}},
        {.what = "running",
         .ssh = server,
         .saved = true,
         .attached = true,
         .state = shell::state::Running{},
         .title = ""},
    };
    for (const auto& c : cases) {
        AppHarness ui(std::string(test::ssh_head) + c.ssh);
        ASSERT_TRUE(ui.ready());
        // The spaces are there so that the card's use of the trimmed name can be seen in the
        // "changed key from the form" body.
        ui.app->controller.form.server = "  typed.example ";
        if (c.saved)
            ui.app->controller.saved =
                shell::SavedSetup{.server = "saved.example", .username = "alice", .kiosk_pin = std::nullopt};
        if (c.attached) {
            // The session counts as attached just by existing here; it has an empty receiver and a
            // NullInput, so nothing really connects.
            ui.app->controller.current_session.emplace(session::EventReceiver{},
                                                       std::make_unique<session::NullInput>());
        } else {
            ui.app->controller.current_session.reset();
        }
        // The state is set directly, without going through any transition, so only
        // card_for_state's reading of it is tested.
        ui.app->controller.state = c.state;
        const auto card = shell::card_for_state(ui.app->controller, now);
        // Running has no card, so there are no fields to check.
        if (std::holds_alternative<shell::state::Running>(c.state)) {
            EXPECT_FALSE(card) << c.what;
            continue;
        }
        ASSERT_TRUE(card) << c.what;
        EXPECT_EQ(card->title, c.title) << c.what;
        if (!c.body.empty()) {
            EXPECT_EQ(card->body, c.body) << c.what;
        }
        EXPECT_EQ(card->alarm_line, c.alarm_line) << c.what;
        EXPECT_EQ(card->spinner, c.spinner) << c.what;
        EXPECT_EQ(kinds(*card), c.buttons) << c.what;
        // The prompt flag is set for host-key prompts and for no other state.
        EXPECT_EQ(card->prompt, std::holds_alternative<shell::state::HostKeyPrompt>(c.state)) << c.what;
    }
}

TEST(CardDrawn, DimmedViewCentredCardAndButtonRowMeasuredOnTheFirstFrame) {
    AppHarness ui(std::string(test::ssh_head) + "server = \"example.org\"\n");
    ASSERT_TRUE(ui.ready());
    ui.app->controller.current_session.reset();
    ui.app->controller.saved = shell::SavedSetup{.server = "", .username = "alice", .kiosk_pin = std::nullopt};
    ui.app->controller.state = shell::state::Interrupted{Clock::now() + 60s};
    // The card has buttons, so this first frame has nothing measured and must ask for a 0ms
    // repaint.
    ui.draw();
    // The first frame with buttons has nothing measured: it asks to be drawn again at once.
    EXPECT_NE(std::find(ui.window.repaints.begin(), ui.window.repaints.end(), 0ms), ui.window.repaints.end());
    // After a few frames the layout is steady, so clearing the record and drawing once more must
    // bring no immediate repaint.
    ui.draw_frames(3);
    ui.window.repaints.clear();
    ui.draw();
    EXPECT_EQ(std::find(ui.window.repaints.begin(), ui.window.repaints.end(), 0ms), ui.window.repaints.end())
        << "a steady card is drawn once per frame";
    ImGuiWindow* card = ImGui::FindWindowByName("quill_status");
    ASSERT_TRUE(card && card->WasActive);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Centred on both axes to within a pixel.
    EXPECT_NEAR(card->Pos.x + card->Size.x / 2, display.x / 2, 1.0f);
    EXPECT_NEAR(card->Pos.y + card->Size.y / 2, display.y / 2, 1.0f);
    // Here the view is wide enough for 460 to apply; with a view 500 wide, the next test gets 400,
    // which is eight tenths of 500.
    EXPECT_EQ(card->Size.x, 460.0f + 48.0f);
    // The row of buttons is centred in the card.
    auto retry = test::find_drawn("quill_status", "Retry now");
    auto logout = test::find_drawn("quill_status", "Logout");
    ASSERT_TRUE(retry && logout);
    // The right end is taken from where the Logout text ends, not from the button's frame, so the
    // two gaps are compared with a 24-pixel tolerance.
    const float left_gap = retry->pos.x - card->Pos.x;
    const float right_end = logout->pos.x + ImGui::CalcTextSize("Logout").x;
    EXPECT_NEAR(left_gap, card->Pos.x + card->Size.x - right_end, 24.0f);
    auto title = test::find_drawn("quill_status", "Connection Interrupted...");
    ASSERT_TRUE(title);
    // The view under it is dimmed with black at alpha 170.
    const auto& v = ImGui::FindWindowByName("quill_central")->DrawList->VtxBuffer;
    EXPECT_TRUE(std::any_of(v.begin(), v.end(), [](const ImDrawVert& d) { return d.col == IM_COL32(0, 0, 0, 170); }));
}

TEST(CardDrawn, WidthIsAtMostEightTenthsOfTheView) {
    AppHarness ui(std::string(test::ssh_head) + "server = \"example.org\"\n");
    ASSERT_TRUE(ui.ready());
    // The display is set before any frame is drawn, so every frame lays out the card against a
    // view 500 wide.
    ImGui::GetIO().DisplaySize = ImVec2(500, 400);
    ui.app->controller.current_session.reset();
    ui.app->controller.state = shell::state::ProgramError{"gone"};
    ui.draw_frames(4);
    ImGuiWindow* card = ImGui::FindWindowByName("quill_status");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->Size.x, 400.0f + 48.0f);
}

TEST(CardButtons, EachButtonDoesItsThing) {
    // Each block builds a fresh harness, and draws four frames before clicking so that the buttons
    // are measured and placed.
    const std::string head = std::string(test::ssh_head) + "server = \"example.org\"\n";
    {
        // Retry now brings the reconnect deadline to now.
        AppHarness ui(head);
        ASSERT_TRUE(ui.ready());
        ui.app->controller.current_session.reset();
        ui.app->controller.state = shell::state::ConnectionLost{Clock::now() + 600s};
        ui.draw_frames(4);
        ASSERT_TRUE(ui.click_text("quill_status", "Retry now"));
        // The deadline starts 600s ahead. After the click, either the state has moved on from
        // ConnectionLost or its retry_at is no longer in the future.
        EXPECT_FALSE(std::holds_alternative<shell::state::ConnectionLost>(ui.app->controller.state) &&
                     std::get<shell::state::ConnectionLost>(ui.app->controller.state).retry_at > Clock::now())
            << "the deadline is now (and has fired)";
    }
    {
        // Logout asks first.
        AppHarness ui(head);
        ASSERT_TRUE(ui.ready());
        ui.app->controller.current_session.reset();
        ui.app->controller.saved = shell::SavedSetup{.server = "", .username = "alice", .kiosk_pin = std::nullopt};
        ui.app->controller.state = shell::state::Interrupted{Clock::now() + 600s};
        ui.draw_frames(4);
        // Logout only opens the confirm dialog, with the PIN cleared and no wrong-PIN mark; it
        // does not log out directly.
        ASSERT_TRUE(ui.click_text("quill_status", "Logout"));
        EXPECT_EQ(ui.app->ui.dialog.kind, shell::Dialog::Kind::LogoutConfirm);
        EXPECT_FALSE(ui.app->ui.dialog.wrong_pin);
        EXPECT_TRUE(ui.app->ui.dialog.pin.empty());
    }
    {
        // Cancel on a prompt from the form goes back to the form without a message.
        AppHarness ui(head);
        ASSERT_TRUE(ui.ready());
        ui.app->controller.current_session.reset();
        ui.app->controller.state = shell::state::HostKeyPrompt{.offered_fingerprint = "SHA256:new",
                                                               .change = change(),
                                                               .error = std::nullopt,
                                                               .accept_at = std::nullopt,
                                                               .was_connecting = true};
        ui.draw_frames(4);
        // was_connecting is true, so Cancel goes back to the login screen, and login_error stays
        // empty.
        ASSERT_TRUE(ui.click_text("quill_status", "Cancel"));
        EXPECT_TRUE(std::holds_alternative<shell::state::LoginScreen>(ui.app->controller.state));
        EXPECT_FALSE(ui.app->controller.form.login_error);
    }
    {
        // Accepting a changed key in kiosk mode with a saved PIN asks for the PIN.
        AppHarness ui(head, true);
        ASSERT_TRUE(ui.ready());
        ui.app->controller.current_session.reset();
        ui.app->controller.saved =
            shell::SavedSetup{.server = "", .username = "alice", .kiosk_pin = std::string("00$11")};
        ui.app->controller.state = shell::state::HostKeyPrompt{
            .offered_fingerprint = "SHA256:new", .change = change(), .error = std::nullopt, .accept_at = std::nullopt};
        ui.draw_frames(4);
        // Accepting opens PIN entry marked for accepting the key, rather than accepting at once.
        ASSERT_TRUE(ui.click_text("quill_status", "Accept new key"));
        EXPECT_EQ(ui.app->ui.dialog.kind, shell::Dialog::Kind::PinEntry);
        EXPECT_EQ(ui.app->ui.dialog.purpose, shell::PinPurpose::AcceptKey);
    }
    {
        // Retry on the program card starts the program again.
        AppHarness ui(std::string(test::app_head) + "[local]\nprogram = \"sleep\"\nargs = [\"600\"]\n");
        ASSERT_TRUE(ui.ready());
        ui.app->controller.current_session.reset();
        ui.app->controller.state = shell::state::ProgramError{"Couldn't start sleep: no"};
        ui.draw_frames(4);
        ASSERT_TRUE(ui.click_text("quill_status", "Retry"));
        // Retry both sets Running and attaches a new session.
        EXPECT_TRUE(std::holds_alternative<shell::state::Running>(ui.app->controller.state));
        EXPECT_TRUE(ui.app->controller.current_session);
    }
}
