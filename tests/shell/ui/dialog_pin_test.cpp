// The logout confirmation and the kiosk PIN entry: what the dialog shows, its PIN pad, the
// result of a frame, the PIN guard on exit, logout and key acceptance, and the logout itself.

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <functional>
#include <string>

#include "config/keyboard.hpp"
#include "shell/store/kiosk_pin.hpp"
#include "shell/ui/dialogs.hpp"
#include "shell/ui/keyboard_panel.hpp"
#include "shell/ui/layers.hpp"
#include "shell/ui/shell_app.hpp"
#include "support/files.hpp"
#include "support/app_harness.hpp"
#include "support/ui_probe.hpp"

using namespace quill;
using shell::Dialog;
using shell::PinPurpose;

namespace {

// The PIN stored in the saved setup. Tests type it to pass the guard and type anything else to
// fail it.
constexpr const char* the_pin = "2468";
// The pad's backspace key label, byte for byte as the pad draws it, because widget ids are built
// from labels.
constexpr const char* backspace_label = "\xE2\x87\x90";

// A null pin leaves the setup with no PIN, which means no guard. Otherwise the PIN is stored in
// the text form make_kiosk_pin_text produces, as a saved setup holds it.
shell::SavedSetup setup_with_pin(const char* pin) {
    shell::SavedSetup s{.server = "host", .username = "user", .kiosk_pin = std::nullopt};
    if (pin != nullptr) s.kiosk_pin = shell::make_kiosk_pin_text(pin);
    return s;
}

// Wraps a harness with the input of the frame being drawn. draw() reads input through this, so the
// frame and widget lookups see the same dialog.
struct DialogUnderTest {
    test::AppHarness t;
    term::FrameInput input;

    DialogUnderTest(std::string_view toml, bool kiosk) : t(toml, kiosk) {}
    shell::ShellApp& app() { return *t.app; }
    Dialog& dialog() { return t.app->ui.dialog; }

    // The returned function captures this, so it must not outlive the DialogUnderTest.
    std::function<void()> draw() {
        // The dialog and its backdrop stacked as the frame stacks them.
        return [this] {
            shell::draw_dialog(shell::DialogParts{app().ui.dialog, app().ui.menu, app().controller, app().ui.fonts},
                               input);
            shell::stack_layers();
        };
    }
    // Input is cleared after the frame, so later redraws for widget lookup run with no clicks or
    // keys repeated.
    void frame(const term::FrameInput& in) {
        input = in;
        test::draw_frame(in, draw());
        input = {};
    }
    // Two empty frames after opening let the dialog's size and position settle before widgets are
    // located or compared.
    void open(Dialog d) {
        shell::open_dialog(app().ui.dialog, std::move(d));
        frame({});
        frame({});
    }
    void type(const std::string& text) { frame(test::text_input(text)); }
    void press(term::Key key) { frame(test::key_input(key)); }

    ImGuiID button_id(const std::string& label) { return test::widget_id("quill_dialog", {std::string_view(label)}); }
    // Pad keys are identified by index and label under quill_pin_pad. In these tests index 0 is
    // "1", 1 is "2", 3 is "4", 5 is "6", 7 is "8", 9 is backspace and 11 is OK, which is three to
    // a row.
    ImGuiID pad_id(int index, const std::string& label) {
        return test::widget_id("quill_dialog", {std::string_view("quill_pin_pad"), index, std::string_view(label)});
    }
    // Finds the widget by redrawing the dialog with the current state. An empty result means the
    // widget is not drawn.
    std::optional<test::FoundWidget> locate(ImGuiID id) { return test::locate_widget("quill_dialog", id, draw()); }
    // Hover, press and release in three separate frames. A button sees the pointer over it before
    // the press and reports the click on the release.
    void click(ImVec2 p) {
        frame(test::hover_at(p));
        term::FrameInput down = test::hover_at(p);
        down.pressed[0] = true;
        frame(down);
        term::FrameInput up = test::hover_at(p);
        up.released[0] = true;
        frame(up);
    }
    // Returns false without clicking when the widget is not drawn, so callers can ASSERT on it.
    bool click_widget(ImGuiID id) {
        auto found = locate(id);
        if (!found) return false;
        click(found->centre());
        return true;
    }
};

}  // namespace

TEST(Dialogs, OpeningStartsEmptyAndReplacesTheOpenOne) {
    test::AppHarness t(test::ssh_app_toml, true);
    ASSERT_TRUE(t.ready());
    Dialog first = Dialog::pin_entry(PinPurpose::AcceptKey);
    // A used dialog with a typed PIN and a wrong-PIN mark, to show that opening resets both.
    first.pin.assign("1234");
    first.wrong_pin = true;
    shell::open_dialog(t.app->ui.dialog, std::move(first));
    EXPECT_EQ(t.app->ui.dialog.kind, Dialog::Kind::PinEntry);
    EXPECT_TRUE(t.app->ui.dialog.pin.empty());
    EXPECT_FALSE(t.app->ui.dialog.wrong_pin);
    // A PIN typed into the open dialog must also be dropped when another dialog replaces it.
    t.app->ui.dialog.pin.assign("99");
    shell::open_dialog(t.app->ui.dialog, Dialog::logout_confirm());
    EXPECT_EQ(t.app->ui.dialog.kind, Dialog::Kind::LogoutConfirm);
    EXPECT_TRUE(t.app->ui.dialog.pin.empty());
}

TEST(Dialogs, LogoutOutsideKioskModeIsAConfirmationWithTwoButtons) {
    DialogUnderTest d(test::ssh_app_toml, false);
    ASSERT_TRUE(d.t.ready());
    d.app().controller.saved = setup_with_pin(the_pin);  // a PIN outside kiosk mode guards nothing
    d.open(Dialog::logout_confirm());
    const auto& text = d.app().controller.settings.text;
    auto confirm = d.locate(d.button_id(text.logout_confirm));
    auto cancel = d.locate(d.button_id(text.cancel));
    ASSERT_TRUE(confirm && cancel);
    // Two buttons of about 100 pixels each, with a gap of about 8 between them. The tolerance of 8
    // allows for rounding and padding.
    EXPECT_NEAR(confirm->width(), 100, 8);
    EXPECT_NEAR(cancel->width(), 100, 8);
    EXPECT_NEAR(cancel->min.x - confirm->max.x, 8, 8);
    // No pad outside kiosk mode.
    EXPECT_FALSE(d.locate(d.pad_id(0, "1")));
    ImGuiWindow* w = ImGui::FindWindowByName("quill_dialog");
    ASSERT_NE(w, nullptr);
    // The content is 320 wide, and the window is centred at x = 640.
    EXPECT_FLOAT_EQ(w->ContentSize.x, 320);
    EXPECT_NEAR(w->Pos.x + w->Size.x / 2, 640, 1);

    // Confirming logs out at once, with no PIN asked, because the app is not in kiosk mode.
    ASSERT_TRUE(d.click_widget(d.button_id(text.logout_confirm)));
    EXPECT_FALSE(d.dialog().open());
    EXPECT_FALSE(d.app().controller.saved) << "logged out";
}

TEST(Dialogs, APinEntryShowsThePadAndASingleWideCancel) {
    DialogUnderTest d(test::ssh_app_toml, true);
    ASSERT_TRUE(d.t.ready());
    d.app().controller.saved = setup_with_pin(the_pin);
    d.open(Dialog::pin_entry(PinPurpose::Exit));
    auto cancel = d.locate(d.button_id(d.app().controller.settings.text.cancel));
    ASSERT_TRUE(cancel);
    // 208 is three 64-pixel keys plus two 8-pixel gaps: the cancel button spans the pad's width.
    EXPECT_NEAR(cancel->width(), 208, 8);
    auto one = d.locate(d.pad_id(0, "1"));
    auto ok = d.locate(d.pad_id(11, d.app().controller.settings.text.ok));
    ASSERT_TRUE(one && ok);
    EXPECT_NEAR(one->width(), 64, 8);
    EXPECT_NEAR(one->height(), 48, 8);
    // Four rows of three keys 64 x 48 with 8 between them.
    EXPECT_NEAR(ok->centre().x - one->centre().x, 2 * 72, 4);
    // From "1" in the first row to OK in the fourth is three rows of 48 + 8 = 56.
    EXPECT_NEAR(ok->centre().y - one->centre().y, 3 * 56, 4);
}

TEST(Dialogs, ThePhysicalKeyboardTypesDigitsOnlyAndAtMostSixteen) {
    DialogUnderTest d(test::ssh_app_toml, true);
    ASSERT_TRUE(d.t.ready());
    d.app().controller.saved = setup_with_pin(the_pin);
    d.open(Dialog::pin_entry(PinPurpose::Exit));
    // Letters, '-' and the space are dropped, and only "123" is kept.
    d.type("1a2-3 ");
    EXPECT_EQ(d.dialog().pin.view(), "123");
    d.press(term::Key::Backspace);
    EXPECT_EQ(d.dialog().pin.view(), "12");
    // "12" plus these fifteen digits would be seventeen. The PIN is cut at sixteen.
    d.type("345678901234567");  // seventeen digits in all
    EXPECT_EQ(d.dialog().pin.view(), "1234567890123456");
    // Once sixteen digits are held, a further digit is ignored.
    d.type("7");
    EXPECT_EQ(d.dialog().pin.size(), 16u);
}

TEST(Dialogs, ThePadTypesDigitsRemovesOneAndConfirms) {
    DialogUnderTest d(test::ssh_app_toml, true);
    ASSERT_TRUE(d.t.ready());
    d.app().controller.saved = setup_with_pin(the_pin);
    d.open(Dialog::pin_entry(PinPurpose::Exit));
    auto two = d.locate(d.pad_id(1, "2"));
    auto four = d.locate(d.pad_id(3, "4"));
    auto six = d.locate(d.pad_id(5, "6"));
    auto eight = d.locate(d.pad_id(7, "8"));
    auto back = d.locate(d.pad_id(9, backspace_label));
    auto ok = d.locate(d.pad_id(11, d.app().controller.settings.text.ok));
    ASSERT_TRUE(two && four && six && eight && back && ok);
    // 2, 4, 4, backspace, 6, 8 gives "2", "24", "244", "24", "246", "2468". The backspace removes
    // only the last digit.
    for (const auto* key : {&two, &four, &four, &back, &six, &eight}) d.click((*key)->centre());
    EXPECT_EQ(d.dialog().pin.view(), "2468");
    d.click(ok->centre());
    EXPECT_FALSE(d.dialog().open());
    // An Exit entry that gets the right PIN requests the window's close.
    EXPECT_TRUE(d.app().controller.close_requested);
}

TEST(Dialogs, WhatTheKioskPinGuardsWaitsForTheRightPinAndAWrongOneIsClearedWithTheDialogStaying) {
    // Each action the PIN guards in kiosk mode: how its dialog opens, how it is confirmed, and
    // whether the action was taken.
    struct Guarded {
        // Labels the case in the trace.
        const char* name;
        // Opens the dialog that guards this action.
        std::function<void(DialogUnderTest&)> open;
        // Confirms the typed PIN the way this dialog takes it: Enter for a PIN entry, or the
        // logout button for the logout dialog.
        std::function<void(DialogUnderTest&)> confirm;
        // Reports whether the guarded action has happened.
        std::function<bool(DialogUnderTest&)> taken;
    };
    const auto press_enter = [](DialogUnderTest& d) { d.press(term::Key::Enter); };
    const Guarded guarded[] = {
        {"exit", [](DialogUnderTest& d) { d.open(Dialog::pin_entry(PinPurpose::Exit)); }, press_enter,
         [](DialogUnderTest& d) { return d.app().controller.close_requested; }},
        {"logout",
         [](DialogUnderTest& d) {
             // A session is attached, so a completed logout is visible as current_session being
             // gone.
             d.t.attach_recording_session();
             d.open(Dialog::logout_confirm());
         },
         [](DialogUnderTest& d) {
             ASSERT_TRUE(d.click_widget(d.button_id(d.app().controller.settings.text.logout_confirm)));
         },
         [](DialogUnderTest& d) { return !d.app().controller.current_session && !d.app().controller.saved; }},
        {"accepting a changed key",
         [](DialogUnderTest& d) {
             // A change whose new key cannot be read: an accepted key shows that on its card.
             session::KeyChange change{"known_hosts", 1, "SHA256:old", "SHA256:new", "not a key"};
             // Puts the controller in the host-key prompt that an AcceptKey entry confirms
             // against.
             d.app().controller.state = shell::state::HostKeyPrompt{.offered_fingerprint = "SHA256:new",
                                                                    .change = change,
                                                                    .error = std::nullopt,
                                                                    .accept_at = std::nullopt};
             d.open(Dialog::pin_entry(PinPurpose::AcceptKey));
         },
         press_enter,
         [](DialogUnderTest& d) {
             // Accepting the key runs until accepting_key() turns false. Only then does the prompt
             // hold its error.
             d.t.frames_until([&] { return !d.app().controller.accepting_key(); });
             // The unreadable new key makes an accepted change end with this error on the card, so
             // the error shows that acceptance was attempted.
             return std::get<shell::state::HostKeyPrompt>(d.app().controller.state).error == "cant read the new key";
         }},
    };
    for (const Guarded& g : guarded) {
        // Each guarded action is run twice, once with a wrong PIN and once with nothing typed,
        // each time in a fresh app.
        for (const char* typed : {"1357", ""}) {  // confirming with nothing typed is a wrong PIN too
            SCOPED_TRACE(testing::Message() << g.name << ", typed \"" << typed << "\"");
            DialogUnderTest d(test::ssh_app_toml, true);
            ASSERT_TRUE(d.t.ready());
            d.app().controller.saved = setup_with_pin(the_pin);
            g.open(d);
            EXPECT_TRUE(d.locate(d.pad_id(0, "1"))) << "the pad is shown";
            d.type(typed);
            g.confirm(d);
            // After a wrong PIN the dialog stays open, marks the PIN wrong, clears it for a
            // retype, and does not take the action.
            EXPECT_TRUE(d.dialog().open());
            EXPECT_TRUE(d.dialog().wrong_pin);
            EXPECT_TRUE(d.dialog().pin.empty());
            EXPECT_FALSE(g.taken(d));
            // The right PIN afterwards still works.
            d.type(the_pin);
            g.confirm(d);
            EXPECT_FALSE(d.dialog().open());
            EXPECT_TRUE(g.taken(d));
        }
    }
}

TEST(Dialogs, ThePadStaysPutWhenAWrongPinIsShown) {
    // A quick retype at the keys' old places must still hit them: every key of the pad, and the
    // buttons below it, lie where they lay before the wrong-PIN line came.
    struct Case {
        const char* name;
        Dialog opened;
    };
    const Case cases[] = {{"logout", Dialog::logout_confirm()},
                          {"exit", Dialog::pin_entry(PinPurpose::Exit)},
                          {"accepting a changed key", Dialog::pin_entry(PinPurpose::AcceptKey)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogUnderTest d(test::ssh_app_toml, true);
        ASSERT_TRUE(d.t.ready());
        d.app().controller.saved = setup_with_pin(the_pin);
        // An AcceptKey entry is opened over a host-key prompt, here with no key change.
        if (c.opened.kind == Dialog::Kind::PinEntry && c.opened.purpose == PinPurpose::AcceptKey) {
            d.app().controller.state = shell::state::HostKeyPrompt{.offered_fingerprint = "SHA256:new",
                                                                   .change = std::nullopt,
                                                                   .error = std::nullopt,
                                                                   .accept_at = std::nullopt};
        }
        // A fresh Dialog built from the case's kind and purpose, because the case itself is const
        // and cannot be moved from.
        Dialog opened;
        opened.kind = c.opened.kind;
        opened.purpose = c.opened.purpose;
        d.open(std::move(opened));
        const auto& text = d.app().controller.settings.text;
        const auto widgets = [&] { return test::locate_widgets("quill_dialog", d.draw(), 4.0f); };
        const auto before = widgets();
        ASSERT_TRUE(before.contains(d.pad_id(0, "1")));
        ASSERT_TRUE(before.contains(d.pad_id(11, text.ok)));
        // "1" followed by Enter is a wrong PIN. The two frames after it let the wrong-PIN line's
        // layout settle before the positions are read again.
        d.type("1");
        d.press(term::Key::Enter);
        d.frame({});
        d.frame({});
        ASSERT_TRUE(d.dialog().wrong_pin);
        const auto after = widgets();
        // The same widgets must be there before and after, each at the very same coordinates.
        ASSERT_EQ(after.size(), before.size());
        for (const auto& [id, was] : before) {
            ASSERT_TRUE(after.contains(id));
            const test::FoundWidget& now = after.at(id);
            EXPECT_EQ(now.min.x, was.min.x);
            EXPECT_EQ(now.min.y, was.min.y);
            EXPECT_EQ(now.max.x, was.max.x);
            EXPECT_EQ(now.max.y, was.max.y);
        }
    }
}

TEST(Dialogs, ASavedPinTextWithoutItsSeparatorRejectsEveryPin) {
    DialogUnderTest d(test::ssh_app_toml, true);
    ASSERT_TRUE(d.t.ready());
    // Starts from a setup with no PIN, then sets the stored text by hand so it can be altered.
    d.app().controller.saved = setup_with_pin(nullptr);
    d.app().controller.saved->kiosk_pin = shell::make_kiosk_pin_text(the_pin);
    // With every '$' removed from the stored text, even the right PIN is rejected.
    std::erase(*d.app().controller.saved->kiosk_pin, '$');
    d.open(Dialog::pin_entry(PinPurpose::Exit));
    d.type(the_pin);
    d.press(term::Key::Enter);
    EXPECT_TRUE(d.dialog().wrong_pin);
    EXPECT_FALSE(d.app().controller.close_requested);
}

TEST(Dialogs, CancelEscapeAndTheBackdropCloseWithoutAction) {
    // Ways 0 to 3: the Cancel button, Escape, a click on the backdrop at (5, 5), and Enter and
    // Escape in one frame.
    for (int way = 0; way < 4; ++way) {
        DialogUnderTest d(test::ssh_app_toml, true);
        ASSERT_TRUE(d.t.ready());
        d.app().controller.saved = setup_with_pin(the_pin);
        d.open(Dialog::pin_entry(PinPurpose::Exit));
        // The right PIN is typed first, so a way that wrongly confirmed would set close_requested.
        d.type(the_pin);
        if (way == 0) {
            ASSERT_TRUE(d.click_widget(d.button_id(d.app().controller.settings.text.cancel)));
        } else if (way == 1) {
            d.press(term::Key::Escape);
        } else if (way == 2) {
            // (5, 5) lies outside the dialog, on the backdrop.
            d.click(ImVec2(5, 5));
        } else {
            // Confirm and cancel in one frame: cancel wins.
            term::FrameInput both = test::key_input(term::Key::Enter);
            both.events.push_back({term::InputEvent::KeyPress{term::Key::Escape}});
            d.frame(both);
        }
        EXPECT_FALSE(d.dialog().open()) << way;
        // Nothing is done even though the right PIN was typed.
        EXPECT_FALSE(d.app().controller.close_requested) << way;
    }
}

TEST(Dialogs, ASetupWithoutAPinLogsOutWithoutOne) {
    DialogUnderTest d(test::ssh_app_toml, true);
    ASSERT_TRUE(d.t.ready());
    // In kiosk mode too, a setup without a PIN gives a logout confirmation with no pad.
    d.app().controller.saved = setup_with_pin(nullptr);
    d.open(Dialog::logout_confirm());
    EXPECT_FALSE(d.locate(d.pad_id(0, "1")));
    ASSERT_TRUE(d.click_widget(d.button_id(d.app().controller.settings.text.logout_confirm)));
    EXPECT_FALSE(d.dialog().open());
    EXPECT_FALSE(d.app().controller.saved);
}

TEST(Logout, ForgetsTheSetupAndItsFileUnlessTheConfigurationKeepsIt) {
    for (bool keeps : {false, true}) {
        std::string toml(test::ssh_app_toml);
        // The config line keeps the saved setup and its file across a logout.
        if (keeps) toml += "logout_keeps_setup = true\n";
        test::AppHarness t(toml, false);
        ASSERT_TRUE(t.ready());
        test::TempDir dir;
        t.app->controller.data_dir = dir.path();
        // A setup file in the data directory, so its removal or survival can be checked.
        test::write_text(dir.path() / "setup.toml", "username = \"user\"\n");
        t.app->controller.saved = setup_with_pin(nullptr);
        t.attach_recording_session();
        // A held button and a moved cursor, so the logout's reset of the mouse and screen shows.
        t.app->controller.mouse.button_held = true;
        t.app->controller.screen.cursor_col = 3;
        t.app->controller.perform_logout();
        EXPECT_FALSE(t.app->controller.current_session);
        EXPECT_EQ(t.app->controller.saved.has_value(), keeps);
        EXPECT_EQ(std::filesystem::exists(dir.path() / "setup.toml"), keeps);
        EXPECT_FALSE(t.app->controller.mouse.button_held) << "the mouse state is reset";
        EXPECT_EQ(t.app->controller.screen.cursor_col, 0u) << "a fresh screen";
    }
}

TEST(Logout, WithoutASetupFileNothingFails) {
    test::AppHarness t(test::ssh_app_toml, false);
    ASSERT_TRUE(t.ready());
    test::TempDir dir;
    // The data directory does not exist. The logout must neither fail nor create it.
    t.app->controller.data_dir = dir.path() / "missing";
    t.app->controller.saved = setup_with_pin(nullptr);
    t.app->controller.perform_logout();
    EXPECT_FALSE(t.app->controller.saved);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST(Logout, ForgetsThePasswordAndRefillsTheForm) {
    for (bool keeps : {false, true}) {
        std::string toml(test::ssh_app_toml);
        if (keeps) toml += "logout_keeps_setup = true\n";
        test::AppHarness t(toml, false);
        ASSERT_TRUE(t.ready());
        t.app->controller.saved =
            shell::SavedSetup{.server = "example.org", .username = "user", .kiosk_pin = std::nullopt};
        // A remembered password and a typed one, both expected to be gone after logout.
        t.app->controller.remembered_password.emplace("secret");
        t.app->controller.state = shell::state::Running{};
        t.app->controller.form.password.assign("typed");
        t.app->controller.perform_logout();
        EXPECT_FALSE(t.app->controller.remembered_password);
        EXPECT_TRUE(std::holds_alternative<shell::state::LoginScreen>(t.app->controller.state));
        EXPECT_FALSE(t.app->controller.form.login_error);
        EXPECT_TRUE(t.app->controller.form.password.empty());
        // The form is refilled from the saved setup only when the configuration keeps it.
        // Otherwise the fields are empty.
        EXPECT_EQ(t.app->controller.form.server, keeps ? "example.org" : "");
        EXPECT_EQ(t.app->controller.form.username, keeps ? "user" : "");
    }
}

TEST(Dialogs, AskForTheFrameThatShowsThem) {
    DialogUnderTest d(test::ssh_app_toml, false);
    ASSERT_TRUE(d.t.ready());
    // Wakes counted before the dialog opens.
    const int before = d.t.window.wakes();
    shell::open_dialog(d.app().ui.dialog, Dialog::logout_confirm());
    d.frame({});
    // The first frame after opening asks for another frame, so the dialog is shown without waiting
    // for input.
    EXPECT_GT(d.t.window.wakes(), before);
    d.frame({});
    // Once the dialog has settled, a further frame asks for no more.
    const int shown = d.t.window.wakes();
    d.frame({});
    EXPECT_EQ(d.t.window.wakes(), shown);
}

TEST(Dialogs, TheOnScreenKeyboardStaysUsableAboveTheBackdrop) {
    DialogUnderTest d(test::ssh_app_toml, true);
    ASSERT_TRUE(d.t.ready());
    d.app().controller.saved = setup_with_pin(the_pin);
    // A one-row layout of twelve keys: indices 0 to 9 are "1" to "0", 10 is "a" and 11 is Enter.
    // The panel is an overlay.
    d.app().ui.keyboard = shell::OnScreenKeyboard{config::parse_keyboard_layout({"1 2 3 4 5 6 7 8 9 0 a {enter}"}),
                                                  config::parse_keyboard_layout({}),
                                                  config::KeyboardMode::Overlay,
                                                  true,
                                                  false,
                                                  false};
    // The keyboard's panel at the bottom of the window, drawn before the dialog as the frame does.
    auto frame_with_keyboard = [&d] {
        // The panel's bottom-left corner is placed at (0, 800), so it fills 1280 x 70 just above
        // that line.
        ImGui::SetNextWindowPos(ImVec2(0, 800), ImGuiCond_Always, ImVec2(0, 1));
        ImGui::SetNextWindowSize(ImVec2(1280, 70));
        ImGui::Begin("quill_keyboard", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        std::vector<shell::OnScreenKey> keys;
        shell::keyboard_panel(*d.app().ui.keyboard, keys);
        ImGui::End();
        // Hands the panel's keys to the harness, which turns taps on them into input.
        for (const auto& key : keys) d.t.screen_key(key);
        shell::draw_dialog(shell::DialogParts{d.dialog(), d.app().ui.menu, d.app().controller, d.app().ui.fonts},
                           d.input);
        shell::stack_layers();
    };
    shell::open_dialog(d.app().ui.dialog, Dialog::pin_entry(PinPurpose::Exit));
    auto tap = [&](int index, std::string_view label) {
        // The id of a key in row 0 at the given index, under quill_keys in the keyboard window.
        const ImGuiID id = test::widget_id("quill_keyboard", {std::string_view("quill_keys"), 0, index, label});
        auto found = test::find_widget("quill_keyboard", id, frame_with_keyboard, 8.0f);
        ASSERT_TRUE(found) << label;
        // Hover, press and release, as in DialogUnderTest::click. d.input is also set, so the
        // dialog drawn in the same frame sees that input.
        for (int phase = 0; phase < 3; ++phase) {
            term::FrameInput in = test::hover_at(*found);
            in.pressed[0] = phase == 1;
            in.released[0] = phase == 2;
            d.input = in;
            test::draw_frame(in, frame_with_keyboard);
        }
    };
    tap(1, "2");
    tap(3, "4");
    tap(10, "a");
    tap(11, "Enter");
    EXPECT_TRUE(d.dialog().open()) << "a tap on the keyboard is no tap on the backdrop";
    // The letter and the Enter tap left the PIN at "24". The backdrop under the keyboard did not
    // take the taps as a click that closes the dialog.
    EXPECT_EQ(d.dialog().pin.view(), "24");
    tap(5, "6");
    tap(7, "8");
    // The physical Enter confirms the right PIN "2468", and the Exit entry requests the close.
    d.input = test::key_input(term::Key::Enter);
    test::draw_frame(d.input, frame_with_keyboard);
    EXPECT_FALSE(d.dialog().open());
    EXPECT_TRUE(d.app().controller.close_requested);
}

// Menu, Logout, two digits and OK on a touch screen: the wrong-PIN line makes the dialog taller,
// and the first frame put on screen with it shows the dialog at its new height, without a
// pointer movement or any other input after the tap.
TEST(Dialogs, AfterAWrongPinTheFirstFrameShownHasTheButtonsInsideTheDialog) {
    // A large and a small screen, so the taller dialog is checked where there is little room too.
    for (const auto& [width, height] : {std::pair{1920.0f, 1080.0f}, std::pair{1366.0f, 768.0f}}) {
        SCOPED_TRACE(std::to_string(int(width)) + " x " + std::to_string(int(height)));
        test::AppHarness t(std::string(test::ssh_app_toml) + "server = \"example.org\"\n", true, width, height);
        ASSERT_TRUE(t.ready());
        t.app->controller.saved = setup_with_pin(the_pin);
        t.app->controller.state = shell::state::Running{};
        t.attach_recording_session();
        // Three frames before and after each tap let menus and the dialog open and settle before
        // the next label is looked for.
        const auto tap = [&t](const char* window, const std::string& label) {
            t.draw_frames(3);
            ASSERT_TRUE(t.click_text(window, label)) << label;
            t.draw_frames(3);
        };
        ASSERT_NO_FATAL_FAILURE(tap("quill_status_bar", "Menu"));
        ASSERT_NO_FATAL_FAILURE(tap("quill_menu", "Logout"));
        ASSERT_NO_FATAL_FAILURE(tap("quill_dialog", "9"));
        ASSERT_NO_FATAL_FAILURE(tap("quill_dialog", "9"));
        // "99" is wrong against the stored "2468", so OK will bring up the wrong-PIN line.
        ASSERT_EQ(t.app->ui.dialog.pin.view(), "99");

        // The tap on OK: press and release at one spot, then only what the window draws itself.
        auto ok = test::find_drawn("quill_dialog", t.app->controller.settings.text.ok);
        ASSERT_TRUE(ok);
        // A point 2 pixels right and 4 down from the OK label's drawn position, which lies on the
        // label and so on the key.
        const term::FrameInput at = test::hover_at(ok->pos.x + 2, ok->pos.y + 4);
        term::FrameInput press = at;
        press.pressed[0] = true;
        t.draw(press);
        term::FrameInput release = at;
        release.released[0] = true;
        int shown_with_wrong_pin = 0;
        // After the release, frames are drawn the way the window's own loop drives them, with the
        // callback run on each, until the window asks for no more. The return value says whether
        // it came to rest.
        const bool rested = t.draw_as_window(release, [&] {
            // Only the first frame showing the wrong-PIN line is checked. That is the frame a user
            // sees first.
            if (!test::shows("quill_dialog", "Wrong PIN") || shown_with_wrong_pin++ > 0) return;
            const ImGuiWindow* dialog = ImGui::FindWindowByName("quill_dialog");
            ASSERT_NE(dialog, nullptr);
            // The bottom of the dialog's inner area: its position plus height, less the padding.
            const float inside_bottom = dialog->Pos.y + dialog->Size.y - dialog->WindowPadding.y;
            // The buttons are the dialog's last row: its content ends with them.
            EXPECT_LE(dialog->DC.CursorMaxPos.y, inside_bottom + 0.5f) << "the buttons are cut off";
            auto cancel = test::find_drawn("quill_dialog", "Cancel");
            ASSERT_TRUE(cancel) << "Cancel is not drawn";
            // Cancel's text line must end above the inner bottom, not be clipped by it.
            EXPECT_LT(cancel->pos.y + ImGui::GetFontSize(), inside_bottom);
        });
        // The wrong-PIN line was shown in at least one frame, without any further input.
        EXPECT_GT(shown_with_wrong_pin, 0);
        EXPECT_TRUE(rested) << "the window draws on without end";
        EXPECT_TRUE(t.app->ui.dialog.wrong_pin);
    }
}
