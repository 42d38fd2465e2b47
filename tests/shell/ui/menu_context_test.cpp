// The context menu: its entries per mode and state, where it floats, when it closes and what
// its entries do.

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "shell/ui/shell_app.hpp"
#include "shell/ui/menu.hpp"
#include "support/app_harness.hpp"
#include "support/ui_probe.hpp"

using namespace quill;
using shell::MenuEntry;
using shell::MenuState;
using shell::ScreenState;

namespace {

// The three columns of the entries table: a local program, SSH with a remembered setup, and SSH
// without one. The two SSH modes share one app and differ only in whether `controller.saved` is
// set or reset.
enum class Mode { Local, SshSaved, SshUnsaved };

// A remembered setup with no kiosk PIN. Tests that need a PIN set `kiosk_pin` on the result
// afterwards.
shell::SavedSetup some_setup() {
    return shell::SavedSetup{.server = "host", .username = "user", .kiosk_pin = std::nullopt};
}

// One value of each screen state. The entries table asserts that each value's `index()` equals its
// position here, so a new alternative must be added in its variant order. Interrupted and
// ConnectionLost share the same instant.
std::vector<ScreenState> every_state() {
    const auto now = shell::Clock::now();
    return {shell::state::LoginScreen{},
            shell::state::Connecting{},
            shell::state::Reconnecting{},
            shell::state::Running{},
            shell::state::Interrupted{now},
            shell::state::ConnectionLost{now},
            shell::state::HostKeyPrompt{.offered_fingerprint = "SHA256:x",
                                        .change = std::nullopt,
                                        .error = std::nullopt,
                                        .accept_at = std::nullopt},
            shell::state::ProgramError{"gone"}};
}

// The menu's drawing for one app, as a frame's drawing step.
struct MenuUnderTest {
    // Owns the app, built from the given TOML and kiosk flag; `app()` dereferences its `app`
    // pointer.
    test::AppHarness t;
    // The input the drawing step hands to `draw_context_menu`. `frame()` sets it for one frame and
    // resets it afterwards, so the probing frames of `find_widget` draw with an empty input.
    term::FrameInput input;

    MenuUnderTest(std::string_view toml, bool kiosk) : t(toml, kiosk) {}
    shell::ShellApp& app() { return *t.app; }

    // The lambda captures `this` and reads `input` when it runs, not when it is made. The
    // MenuUnderTest must therefore outlive every use of the returned function.
    std::function<void()> draw() {
        return [this] {
            shell::draw_context_menu(
                shell::ContextMenuParts{app().ui.menu, app().ui.dialog, app().controller, app().ui.fonts}, input);
        };
    }
    // Draws exactly one frame with `in`, then clears the stored input so later frames do not
    // repeat a press or key.
    void frame(const term::FrameInput& in) {
        input = in;
        test::draw_frame(in, draw());
        input = {};
    }
    // Puts the menu in OpenedThisFrame at the point with the given anchor corner, then draws two
    // empty frames. After this the tests expect the phase to be Open.
    void open_at(float x, float y, shell::Anchor anchor = shell::left_top) {
        app().ui.menu = MenuState{term::Point{x, y}, anchor, MenuState::Phase::OpenedThisFrame};
        frame({});
        frame({});  // the second frame places the menu at its final size
    }
    // Looked up by the menu window's name in the current toolkit context. The result is nullptr
    // when no frame has created that window.
    ImGuiWindow* window() { return ImGui::FindWindowByName("quill_menu"); }
    // A menu entry button's ID is made inside the `quill_menu` window from the entry's number and
    // then its label. A different label for the same entry therefore gives a different ID.
    ImGuiID entry_id(MenuEntry entry, const std::string& label) {
        return test::widget_id("quill_menu", {static_cast<int>(entry), std::string_view(label)});
    }
    // Clicks the entry's button; false when it is not drawn.
    bool click_entry(MenuEntry entry, const std::string& label) {
        // Draws probing frames through `draw()` to find the button's centre, and yields nothing
        // when the entry is not drawn.
        auto centre = test::find_widget("quill_menu", entry_id(entry, label), draw());
        if (!centre) return false;
        // The probing frames must not have closed the menu: they only hover.
        click(*centre);
        return true;
    }
    // Three frames at the same point: a hover, a press of button 0, and a release of it. The hover
    // frame comes first so the toolkit sees the pointer over the widget before the press.
    void click(ImVec2 p) {
        frame(test::hover_at(p));
        term::FrameInput press = test::hover_at(p);
        press.pressed[0] = true;
        frame(press);
        term::FrameInput release = test::hover_at(p);
        release.released[0] = true;
        frame(release);
    }
};

}  // namespace

TEST(MenuEntries, FollowTheModeTheRememberedSetupAndTheState) {
    // Which entries each state offers: a local program only restarts; over SSH the login states
    // (the form, or a login from it waiting) offer Exit, and Logout only with a remembered setup;
    // every other state offers Reinitialize and Logout with a remembered setup, nothing without.
    using enum MenuEntry;
    using Entries = std::vector<MenuEntry>;
    // One row per state: its index into `every_state()` and the expected entries, in order, for
    // each mode.
    struct Row {
        std::size_t state;  // index into every_state()
        Entries local, ssh_saved, ssh_unsaved;
    };
    const Row table[] = {
        {0, {Restart}, {Logout, Exit}, {Exit}},            // LoginScreen
        {1, {Restart}, {Logout, Exit}, {Exit}},            // Connecting
        {2, {Restart}, {Reinitialize, Logout}, {}},        // Reconnecting
        {3, {Restart}, {Reinitialize, Logout}, {}},        // Running
        {4, {Restart}, {Reinitialize, Logout}, {}},        // Interrupted
        {5, {Restart}, {Reinitialize, Logout}, {}},        // ConnectionLost
        {6, {Restart}, {Reinitialize, Logout}, {}},        // HostKeyPrompt
        {7, {Restart}, {Reinitialize, Logout}, {}},        // ProgramError
    };
    const std::vector<ScreenState> states = every_state();
    // Every state must have a row, so a new state fails here until the table covers it.
    ASSERT_EQ(std::size(table), states.size());
    // Both harnesses are reused for every row. Each column overwrites `state` and `saved` before
    // asking, so nothing carries over from the previous row.
    test::AppHarness local(test::local_app_toml, false);
    ASSERT_TRUE(local.ready());
    test::AppHarness ssh(test::ssh_app_toml, false);
    ASSERT_TRUE(ssh.ready());
    for (const Row& row : table) {
        const ScreenState& state = states[row.state];
        ASSERT_EQ(state.index(), row.state);
        const std::pair<Mode, const Entries&> columns[] = {
            {Mode::Local, row.local}, {Mode::SshSaved, row.ssh_saved}, {Mode::SshUnsaved, row.ssh_unsaved}};
        for (const auto& [mode, expected] : columns) {
            shell::ShellApp& app = mode == Mode::Local ? *local.app : *ssh.app;
            app.controller.state = state;
            if (mode == Mode::SshSaved)
                app.controller.saved = some_setup();
            else
                app.controller.saved.reset();
            EXPECT_EQ(app.controller.menu_entries(), expected)
                << "mode " << static_cast<int>(mode) << " state " << row.state;
        }
    }
}

// Kiosk mode and a remembered setup still leave a local program with Restart alone, as in the
// table's local column.
TEST(MenuEntries, ALocalProgramOffersRestartEvenWithARememberedSetup) {
    test::AppHarness t(test::local_app_toml, true);
    ASSERT_TRUE(t.ready());
    t.app->controller.saved = some_setup();
    t.app->controller.state = shell::state::Running{};
    EXPECT_EQ(t.app->controller.menu_entries(), std::vector{MenuEntry::Restart});
}

// Runs once without and once with kiosk mode. Only the content width differs between them: 240 in
// kiosk mode and 170 otherwise.
TEST(ContextMenu, FloatsWithItsAnchorCornerAtThePosition) {
    for (bool kiosk : {false, true}) {
        MenuUnderTest m(test::ssh_app_toml, kiosk);
        ASSERT_TRUE(m.t.ready());
        m.open_at(100, 120);
        ImGuiWindow* w = m.window();
        ASSERT_NE(w, nullptr);
        EXPECT_FLOAT_EQ(w->Pos.x, 100);
        EXPECT_FLOAT_EQ(w->Pos.y, 120);
        EXPECT_FLOAT_EQ(w->ContentSize.x, kiosk ? 240 : 170);
        EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoMove);
        EXPECT_EQ(m.app().ui.menu.phase, MenuState::Phase::Open);

        // Opened upward from the status bar: the bottom-left corner at the position.
        m.open_at(10, 700, shell::left_bottom);
        EXPECT_FLOAT_EQ(w->Pos.x, 10);
        EXPECT_FLOAT_EQ(w->Pos.y + w->Size.y, 700);
    }
}

// The menu is set to OpenedThisFrame, and a button-2 press far outside it at (600, 600) arrives in
// that same frame. The phase must move on to Open rather than closing.
TEST(ContextMenu, ThePressThatOpensItDoesNotCloseIt) {
    MenuUnderTest m(test::ssh_app_toml, false);
    ASSERT_TRUE(m.t.ready());
    m.app().ui.menu = MenuState{term::Point{100, 100}, shell::left_top, MenuState::Phase::OpenedThisFrame};
    term::FrameInput press = test::hover_at(ImVec2(600, 600));
    // Button index 2 is pressed here.
    press.pressed[2] = true;
    m.frame(press);
    EXPECT_EQ(m.app().ui.menu.phase, MenuState::Phase::Open);
}

TEST(ContextMenu, APressOutsideOrEscapeClosesItWithoutAction) {
    // A new menu for each way to close it. Way 0 presses button 0 at (600, 600), way 1 presses
    // button 2 there, and way 2 sends Escape. None of them may request the close or open a dialog.
    for (int way = 0; way < 3; ++way) {
        MenuUnderTest m(test::ssh_app_toml, false);
        ASSERT_TRUE(m.t.ready());
        m.open_at(100, 100);
        term::FrameInput input;
        if (way == 0) {
            input = test::hover_at(ImVec2(600, 600));
            input.pressed[0] = true;
        } else if (way == 1) {
            input = test::hover_at(ImVec2(600, 600));
            input.pressed[2] = true;
        } else {
            input = test::key_input(term::Key::Escape);
        }
        m.frame(input);
        EXPECT_TRUE(m.app().ui.menu.closed()) << "way " << way;
        EXPECT_FALSE(m.app().controller.close_requested);
        EXPECT_FALSE(m.app().ui.dialog.open());
    }
}

// The window is opened at (100, 100), so x = 101 at half the window's height is one pixel inside
// its left edge. A full hover, press and release there must leave the menu open and run nothing.
TEST(ContextMenu, APressInsideButNotOnAnEntryKeepsItOpen) {
    MenuUnderTest m(test::ssh_app_toml, false);
    ASSERT_TRUE(m.t.ready());
    m.open_at(100, 100);
    // The window's padding, left of the buttons.
    m.click(ImVec2(101, 101 + m.window()->Size.y / 2));
    EXPECT_EQ(m.app().ui.menu.phase, MenuState::Phase::Open);
    EXPECT_FALSE(m.app().controller.close_requested);
}

TEST(ContextMenu, ExitAsksForTheSavedPinInKioskModeOnlyAndClosesTheWindowOtherwise) {
    // Kiosk mode or not, against what was remembered: nothing, a setup without a PIN, or one
    // with a PIN. Only a kiosk with a saved PIN asks for it before closing.
    enum class Saved { Nothing, WithoutPin, WithPin };
    // Two kiosk settings times three remembered setups give six cases. The test needs only the
    // presence of `kiosk_pin`, not its text.
    for (bool kiosk : {false, true}) {
        for (Saved saved : {Saved::Nothing, Saved::WithoutPin, Saved::WithPin}) {
            SCOPED_TRACE(testing::Message() << "kiosk " << kiosk << ", saved " << static_cast<int>(saved));
            MenuUnderTest m(test::ssh_app_toml, kiosk);
            ASSERT_TRUE(m.t.ready());
            if (saved != Saved::Nothing) m.app().controller.saved = some_setup();
            if (saved == Saved::WithPin) m.app().controller.saved->kiosk_pin = std::string("salt$hash");
            m.open_at(100, 100);
            // The label comes from the configured texts, so the ID lookup follows whatever wording
            // the settings give.
            ASSERT_TRUE(m.click_entry(MenuEntry::Exit, m.app().controller.settings.text.menu_exit));
            if (kiosk && saved == Saved::WithPin) {
                EXPECT_FALSE(m.app().controller.close_requested);
                EXPECT_EQ(m.app().ui.dialog.kind, shell::Dialog::Kind::PinEntry);
                EXPECT_EQ(m.app().ui.dialog.purpose, shell::PinPurpose::Exit);
                EXPECT_TRUE(m.app().ui.dialog.pin.empty());
                EXPECT_FALSE(m.app().ui.dialog.wrong_pin);
            } else {
                EXPECT_TRUE(m.app().controller.close_requested);
                EXPECT_TRUE(m.app().ui.menu.closed());
                EXPECT_FALSE(m.app().ui.dialog.open());
            }
        }
    }
}

// A kiosk app with a remembered setup without a PIN starts with an AcceptKey PIN dialog holding
// "12" and `wrong_pin` set. Logout must replace that dialog with the confirmation, and the PIN and
// `wrong_pin` must not survive the change.
TEST(ContextMenu, LogoutOpensTheConfirmationReplacingAnOpenDialog) {
    MenuUnderTest m(test::ssh_app_toml, true);
    ASSERT_TRUE(m.t.ready());
    m.app().controller.saved = some_setup();
    m.app().controller.state = shell::state::Running{};
    m.app().ui.dialog = shell::Dialog::pin_entry(shell::PinPurpose::AcceptKey);
    m.app().ui.dialog.pin.assign("12");
    m.app().ui.dialog.wrong_pin = true;
    m.open_at(100, 100);
    ASSERT_TRUE(m.click_entry(MenuEntry::Logout, m.app().controller.settings.text.menu_logout));
    EXPECT_TRUE(m.app().ui.menu.closed());
    EXPECT_EQ(m.app().ui.dialog.kind, shell::Dialog::Kind::LogoutConfirm);
    EXPECT_FALSE(m.app().ui.dialog.wrong_pin);
    EXPECT_TRUE(m.app().ui.dialog.pin.empty());
}

// The app starts Running with a remembered setup, then is switched to LoginScreen while the menu
// stays open. One frame later the entries match the LoginScreen row of the table: Exit and Logout,
// no Reinitialize.
TEST(ContextMenu, TheEntriesFollowTheStateWhileItIsOpen) {
    MenuUnderTest m(test::ssh_app_toml, false);
    ASSERT_TRUE(m.t.ready());
    m.app().controller.saved = some_setup();
    m.app().controller.state = shell::state::Running{};
    m.open_at(100, 100);
    const auto& text = m.app().controller.settings.text;
    EXPECT_TRUE(test::find_widget("quill_menu", m.entry_id(MenuEntry::Reinitialize, text.menu_reinitialize), m.draw()));
    EXPECT_FALSE(test::find_widget("quill_menu", m.entry_id(MenuEntry::Exit, text.menu_exit), m.draw()));
    m.app().controller.state = shell::state::LoginScreen{};
    m.frame({});
    EXPECT_FALSE(
        test::find_widget("quill_menu", m.entry_id(MenuEntry::Reinitialize, text.menu_reinitialize), m.draw()));
    EXPECT_TRUE(test::find_widget("quill_menu", m.entry_id(MenuEntry::Exit, text.menu_exit), m.draw()));
    EXPECT_TRUE(test::find_widget("quill_menu", m.entry_id(MenuEntry::Logout, text.menu_logout), m.draw()));
}

// The menu is never opened. The window either was never created or exists without being active.
TEST(ContextMenu, NothingIsDrawnWhileClosed) {
    MenuUnderTest m(test::ssh_app_toml, false);
    ASSERT_TRUE(m.t.ready());
    m.frame({});
    ImGuiWindow* w = m.window();
    EXPECT_TRUE(w == nullptr || !w->Active);
}

// A local app in ProgramError; Restart must bring it to Running with a current session.
TEST(ContextMenu, RestartStartsTheLocalProgramAgain) {
    MenuUnderTest m(test::local_app_toml, false);
    ASSERT_TRUE(m.t.ready());
    m.app().controller.state = shell::state::ProgramError{"gone"};
    m.open_at(100, 100);
    ASSERT_TRUE(m.click_entry(MenuEntry::Restart, m.app().controller.settings.text.menu_restart));
    EXPECT_TRUE(std::holds_alternative<shell::state::Running>(m.app().controller.state));
    EXPECT_TRUE(m.app().controller.current_session);
}

// A remembered setup with a remembered password, in ConnectionLost. Reinitialize must move the
// state to Reconnecting with a current session.
TEST(ContextMenu, ReinitializeReconnectsFromTheRememberedLogin) {
    MenuUnderTest m(test::ssh_app_toml, false);
    ASSERT_TRUE(m.t.ready());
    m.app().controller.saved =
        shell::SavedSetup{.server = "127.0.0.1:1", .username = "user", .kiosk_pin = std::nullopt};
    m.app().controller.remembered_password.emplace("pw");
    m.app().controller.state = shell::state::ConnectionLost{shell::Clock::now()};
    m.open_at(100, 100);
    ASSERT_TRUE(m.click_entry(MenuEntry::Reinitialize, m.app().controller.settings.text.menu_reinitialize));
    EXPECT_TRUE(std::holds_alternative<shell::state::Reconnecting>(m.app().controller.state));
    EXPECT_TRUE(m.app().controller.current_session);
}

// The first frame after OpenedThisFrame must add at least one wake, since the new window only
// shows in the next frame. After the second frame, a third frame adds no wakes.
TEST(ContextMenu, AsksForTheFrameThatShowsIt) {
    // The window draws only on input; the toolkit shows a new area one frame after laying it out.
    MenuUnderTest m(test::ssh_app_toml, false);
    ASSERT_TRUE(m.t.ready());
    const int before = m.t.window.wakes();
    m.app().ui.menu = MenuState{term::Point{100, 100}, shell::left_top, MenuState::Phase::OpenedThisFrame};
    m.frame({});
    EXPECT_GT(m.t.window.wakes(), before);
    m.frame({});
    const int shown = m.t.window.wakes();
    m.frame({});
    EXPECT_EQ(m.t.window.wakes(), shown) << "no more frames once it shows";
}
