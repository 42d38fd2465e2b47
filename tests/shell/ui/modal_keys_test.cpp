// Only the topmost modal takes the user's input, drawn headless: the login form below an open
// dialog or the trust question edits and submits nothing, and takes the keys back once the modal
// has closed; a dialog below the trust question neither closes nor confirms with what was meant
// for the question.

#include <gtest/gtest.h>

#include <imgui.h>

#include <functional>
#include <string>

#include "session/reply.hpp"
#include "shell/store/kiosk_pin.hpp"
#include "support/app_harness.hpp"

using namespace quill;
using test::AppHarness;
using shell::Dialog;
namespace state = shell::state;

namespace {

constexpr const char* the_pin = "2468";

std::string kiosk_toml() { return std::string(test::ssh_head) + "server = \"example.org\"\n[kiosk]\n"; }

// A complete remembered login guarded by a kiosk PIN.
void remember_login_with_pin(shell::ShellController& controller) {
    controller.saved = shell::SavedSetup{
        .server = "example.org", .username = "alice", .kiosk_pin = shell::make_kiosk_pin_text(the_pin)};
}

session::ReplyReceiver ask(shell::ShellController& controller) {
    auto [sender, receiver] = session::reply_channel();
    controller.pending_question = shell::TrustQuestion{"SHA256:abcdefFINGERPRINT", std::move(sender)};
    return std::move(receiver);
}

// A finger's tap on the drawn label `text` of window `name`, once the window has settled.
void tap(AppHarness& ui, const char* name, const std::string& text) {
    ui.draw_frames(3);
    ASSERT_TRUE(ui.click_text(name, text)) << text << " is not drawn in " << name;
    ui.draw_frames(3);
}

// The status bar's menu, and one of its entries.
void choose_from_menu(AppHarness& ui, const std::string& entry) {
    ASSERT_NO_FATAL_FAILURE(tap(ui, "quill_status_bar", "Menu"));
    ASSERT_NO_FATAL_FAILURE(tap(ui, "quill_menu", entry));
}

// "1357" typed on the physical keyboard, then Enter, as the window hands them over.
void type_pin_and_enter(AppHarness& ui) {
    ui.draw(test::text_input("1357"));
    ui.draw();
    ui.draw(test::key_input(term::Key::Enter));
    ui.draw_frames(3);
}

}  // namespace

// A dialog is open when the session ends with an outcome that returns to the login form, which
// then asks for the keys: they go to the dialog alone until it closes, and then to the form.
TEST(ModalKeys, TheFormBelowAnOpenDialogTakesNoKeysAndGetsThemBackWhenItCloses) {
    struct Case {
        const char* what;
        shell::ScreenState start;
        // Opens the dialog with taps, then sends the session's end with `end`.
        std::function<void(AppHarness&, const std::function<void()>& end)> open;
        Dialog::Kind kind;
    };
    const auto card_logout = [](AppHarness& ui, const std::function<void()>& end) {
        tap(ui, "quill_status", "Logout");
        end();
    };
    const Case cases[] = {
        {"Logout on the Reconnecting card", state::Reconnecting{}, card_logout, Dialog::Kind::LogoutConfirm},
        {"Logout on the Interrupted card", state::Interrupted{shell::Instant::max()}, card_logout,
         Dialog::Kind::LogoutConfirm},
        {"Exit while connecting", state::Connecting{},
         [](AppHarness& ui, const std::function<void()>& end) {
             choose_from_menu(ui, "Exit");
             end();
         },
         Dialog::Kind::PinEntry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppHarness ui(kiosk_toml(), true);
        ASSERT_TRUE(ui.ready());
        shell::ShellController& controller = ui.app->controller;
        remember_login_with_pin(controller);
        controller.state = c.start;
        const test::TestSession session = test::attach_test_session(controller);
        ui.draw_frames(3);

        // A rejected password ends the session: back to the form, which asks for the keys.
        c.open(ui, [&] { session.ended(session::SessionOutcome{session::SessionOutcome::AuthFailed{}}); });
        ui.draw_frames(3);
        ASSERT_TRUE(std::holds_alternative<state::LoginScreen>(controller.state));
        ASSERT_TRUE(ui.app->ui.dialog.open());
        ASSERT_EQ(ui.app->ui.dialog.kind, c.kind);

        type_pin_and_enter(ui);
        EXPECT_TRUE(controller.form.password.empty()) << "the password behind the dialog took the keys";
        EXPECT_TRUE(std::holds_alternative<state::LoginScreen>(controller.state)) << "Enter started a login";
        EXPECT_TRUE(ui.app->ui.dialog.open());
        EXPECT_TRUE(ui.app->ui.dialog.wrong_pin) << "the dialog took the PIN and Enter";

        // Closed: the form's remembered field takes the keys again.
        ui.draw(test::key_input(term::Key::Escape));
        ui.draw_frames(3);
        ASSERT_FALSE(ui.app->ui.dialog.open());
        ui.draw(test::text_input("pw"));
        ui.draw();
        EXPECT_EQ(controller.form.password.view(), "pw");
    }
}

// The other order: a field has the keys when a modal comes (the trust question of a login, or a
// dialog opened in the frame the field took them).
TEST(ModalKeys, AFieldThatHasTheKeysWhenAModalComesGivesThemUpUntilItCloses) {
    struct Case {
        const char* what;
        std::function<void(AppHarness&)> open;
    };
    const Case cases[] = {
        {"the trust question", [](AppHarness& ui) { (void)ask(ui.app->controller); }},
        {"the logout dialog", [](AppHarness& ui) { shell::open_dialog(ui.app->ui.dialog, Dialog::logout_confirm()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppHarness ui(std::string(test::ssh_head));
        ASSERT_TRUE(ui.ready());
        shell::ShellController& controller = ui.app->controller;
        controller.form.focus_field = shell::LoginField::Username;
        controller.form.focus_request = true;
        ui.draw_frames(3);
        ui.draw(test::text_input("al"));
        ui.draw();
        ASSERT_EQ(controller.form.username, "al");

        c.open(ui);
        ui.draw_frames(3);
        ui.draw(test::text_input("ice"));
        ui.draw(test::key_input(term::Key::Enter));
        ui.draw_frames(2);
        EXPECT_EQ(controller.form.username, "al");
        EXPECT_TRUE(std::holds_alternative<state::LoginScreen>(controller.state)) << "Enter started a login";

        ui.draw(test::key_input(term::Key::Escape));
        ui.draw_frames(3);
        ASSERT_FALSE(controller.pending_question || ui.app->ui.dialog.open());
        ui.draw(test::text_input("ice"));
        ui.draw();
        EXPECT_EQ(controller.form.username, "alice") << "the field has the keys back";
    }
}

// Both modals up: a dialog that was open when the trust question came. What answers the
// question leaves the dialog as it was.
TEST(ModalKeys, AnsweringTheTrustQuestionLeavesTheDialogBelowItAsItWas) {
    struct Case {
        const char* what;
        std::function<void(AppHarness&)> answer;
        std::optional<bool> sent;
    };
    const Case cases[] = {
        {"a tap on Trust", [](AppHarness& ui) { ASSERT_TRUE(ui.click_text("quill_host_key", "Trust")); }, true},
        {"a tap on Cancel", [](AppHarness& ui) { ASSERT_TRUE(ui.click_text("quill_host_key", "Cancel")); }, false},
        {"a tap on the backdrop", [](AppHarness& ui) { ui.click(4, 4); }, false},
        {"Escape", [](AppHarness& ui) { ui.draw(test::key_input(term::Key::Escape)); }, false},
        {"Enter", [](AppHarness& ui) { ui.draw(test::key_input(term::Key::Enter)); }, std::nullopt},
        {"digits typed", [](AppHarness& ui) { ui.draw(test::text_input("1357")); }, std::nullopt},
    };
    for (const Case& c : cases) {
        for (Dialog opened : {Dialog::logout_confirm(), Dialog::pin_entry(shell::PinPurpose::Exit)}) {
            SCOPED_TRACE(std::string(c.what) + (opened.kind == Dialog::Kind::PinEntry ? ", PIN entry" : ", logout"));
            AppHarness ui(kiosk_toml(), true);
            ASSERT_TRUE(ui.ready());
            shell::ShellController& controller = ui.app->controller;
            remember_login_with_pin(controller);
            controller.state = state::Connecting{};
            shell::open_dialog(ui.app->ui.dialog, std::move(opened));
            ui.draw_frames(3);
            ui.draw(test::text_input(the_pin));
            ui.draw();
            ASSERT_EQ(ui.app->ui.dialog.pin.view(), the_pin);

            session::ReplyReceiver reply = ask(controller);
            ui.draw_frames(4);
            c.answer(ui);
            ui.draw_frames(3);
            EXPECT_EQ(reply.try_get(), c.sent);
            EXPECT_TRUE(ui.app->ui.dialog.open()) << "the dialog below was closed";
            EXPECT_EQ(ui.app->ui.dialog.pin.view(), the_pin) << "the dialog's PIN changed";
            EXPECT_FALSE(ui.app->ui.dialog.wrong_pin);
            EXPECT_FALSE(controller.close_requested) << "the PIN dialog below was confirmed";
        }
    }
}

// The toolkit gives the keyboard focus a frame or two after it is asked for: a field asked for
// just before a modal came may take the focus under the modal. It still edits nothing.
TEST(ModalKeys, AFocusGivenLateUnderAModalEditsNothing) {
    struct Case {
        const char* what;
        std::function<void(AppHarness&)> open;
    };
    const Case cases[] = {
        {"the trust question", [](AppHarness& ui) { (void)ask(ui.app->controller); }},
        {"the logout dialog", [](AppHarness& ui) { shell::open_dialog(ui.app->ui.dialog, Dialog::logout_confirm()); }},
    };
    for (const Case& c : cases) {
        // The modal comes right after the frame that asked for the focus, or a frame later.
        for (int between = 0; between < 2; ++between) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << between << " frames between");
            AppHarness ui(std::string(test::ssh_head));
            ASSERT_TRUE(ui.ready());
            shell::ShellController& controller = ui.app->controller;
            ui.draw_frames(3);
            controller.form.focus_field = shell::LoginField::Username;
            controller.form.focus_request = true;
            // The frame that asks the toolkit for the focus.
            for (int i = 0; i < 5 && controller.form.focus_request; ++i) ui.draw();
            ASSERT_FALSE(controller.form.focus_request);
            ui.draw_frames(between);
            c.open(ui);
            // The frames the focus may land in, typed into.
            ui.draw(test::text_input("x"));
            ui.draw(test::text_input("y"));
            ui.draw(test::key_input(term::Key::Backspace));
            ui.draw_frames(2);
            EXPECT_EQ(controller.form.username, "");
        }
    }
}
