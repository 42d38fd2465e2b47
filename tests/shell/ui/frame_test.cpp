// The frame drawn headless: banners and their removal, the trust-new-server modal's answers, the
// kiosk status bar and keyboard placements, the right-click menu, the input gate and closing.

#include <gtest/gtest.h>

#include "session/reply.hpp"
#include "shell/ui/session_view.hpp"
#include "support/app_harness.hpp"
#include "support/app_harness.hpp"

using namespace quill;
using test::AppHarness;

namespace {

// Reports whether the named toolkit window was submitted in the last drawn frame. A window that
// was never created gives null and so false. A window that was created once but is no longer drawn
// still exists with WasActive false, so the tests check this flag and not only the lookup.
bool window_shown(const char* name) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w != nullptr && w->WasActive;
}

// Collects the close-button glyphs the last frame drew in the banner strip, in the order
// drawn_glyphs gives them, so a test can click the Nth visible one.
std::vector<test::DrawnGlyph> close_buttons() {
    std::vector<test::DrawnGlyph> out;
    for (const auto& g : test::drawn_glyphs("quill_banners")) {
        if (g.c == U'\u00d7') out.push_back(g);
    }
    return out;
}

}  // namespace

TEST(FrameBanners, ShownByStateAndTheClosedOneRemoved) {
    AppHarness ui(test::ssh_head);
    ASSERT_TRUE(ui.ready());
    // Each pair is a banner's text and whether it shows on the login screen. The harness starts on
    // the login screen, so only the second and third banners are drawn here.
    ui.app->ui.banners = {{"first hidden", false}, {"second shown", true}, {"third shown", true}};
    ui.draw_frames(3);
    ASSERT_TRUE(window_shown("quill_banners"));
    EXPECT_FALSE(test::shows("quill_banners", "first hidden"));
    EXPECT_TRUE(test::shows("quill_banners", "second shown"));
    auto text = test::find_drawn("quill_banners", "third shown");
    ASSERT_TRUE(text);
    // The drawn text's colour is compared exactly, so changing the banner text colour means
    // changing this value.
    EXPECT_EQ(text->colour, IM_COL32(255, 220, 140, 255));

    // The second visible close button belongs to the third banner of the list.
    auto buttons = close_buttons();
    // There are two buttons, not three, because the hidden first banner draws none. Button index 1
    // therefore belongs to list index 2.
    ASSERT_EQ(buttons.size(), 2u);
    // The click lands a few pixels inside the glyph's top-left corner so that it falls on the
    // button.
    ui.click(buttons[1].pos.x + 2, buttons[1].pos.y + 3);
    // The click removes the banner from the list at once and keeps the others in order, including
    // the hidden one.
    ASSERT_EQ(ui.app->ui.banners.size(), 2u);
    EXPECT_EQ(ui.app->ui.banners[0].text, "first hidden");
    EXPECT_EQ(ui.app->ui.banners[1].text, "second shown");

    // Only banners hidden on the login screen: no panel; after a login they all show.
    ui.app->ui.banners = {{"after login", false}};
    ui.draw_frames(2);
    // When the only banner is hidden on the login screen, the strip is not drawn at all rather
    // than drawn empty.
    EXPECT_FALSE(window_shown("quill_banners"));
    // Once the state is Running, banners flagged as hidden on the login screen are drawn too.
    ui.app->controller.state = shell::state::Running{};
    ui.draw_frames(2);
    EXPECT_TRUE(window_shown("quill_banners"));
    EXPECT_TRUE(test::shows("quill_banners", "after login"));
    // The banner strip takes its height from the central area.
    ImGuiWindow* central = ImGui::FindWindowByName("quill_central");
    ImGuiWindow* banners = ImGui::FindWindowByName("quill_banners");
    // The two edges are compared exactly: the central window's top is the strip's bottom, with no
    // gap and no overlap.
    EXPECT_EQ(central->Pos.y, banners->Pos.y + banners->Size.y);
    EXPECT_GE(banners->Size.y, 20.0f);
}

namespace {

// Holds the receiving end of a reply channel whose sending end went to the controller, so a test
// can read the answer the modal gave.
struct Question {
    session::ReplyReceiver reply;
};

// Puts a trust question with a fixed fingerprint into the controller and returns the receiver. The
// sender moves into pending_question, so clearing that optional drops the sender.
Question ask(shell::ShellApp& app) {
    auto [sender, receiver] = session::reply_channel();
    app.controller.pending_question = shell::TrustQuestion{"SHA256:abcdefFINGERPRINT", std::move(sender)};
    return Question{std::move(receiver)};
}

}  // namespace

TEST(FrameTrustModal, AnswersByButtonEscapeAndBackdrop) {
    // Each case pairs a way of leaving the modal with the answer the receiver must then read. Only
    // the two routes through the Trust button answer true.
    enum class How { Trust, Cancel, Escape, TrustAndEscape, Backdrop };
    const std::pair<How, bool> cases[] = {
        {How::Trust, true},          {How::Cancel, false},   {How::Escape, false},
        {How::TrustAndEscape, true}, {How::Backdrop, false},
    };
    for (auto [how, answer] : cases) {
        // Each case gets a fresh harness, with a server set in the configuration so that the
        // modal's text can name example.org.
        AppHarness ui(std::string(test::ssh_head) + "server = \"example.org\"\n");
        ASSERT_TRUE(ui.ready());
        // The modal is expected in the Reconnecting state as well, not only on the login screen.
        ui.app->controller.state = shell::state::Reconnecting{};
        Question q = ask(*ui.app);
        ui.draw_frames(3);
        ASSERT_TRUE(window_shown("quill_host_key"));
        EXPECT_TRUE(test::shows("quill_host_key", "New server"));
        EXPECT_TRUE(test::shows("quill_host_key", "first time connecting to example.org"));
        EXPECT_TRUE(test::shows("quill_host_key", "SHA256:abcdefFINGERPRINT"));
        // try_get gives an empty optional while no answer has been sent.
        EXPECT_FALSE(q.reply.try_get()) << "no answer before the user gives one";
        // An Escape key frame is built once for the two cases that use it.
        const term::FrameInput escape = test::key_input(term::Key::Escape);
        switch (how) {
            case How::Trust: ASSERT_TRUE(ui.click_text("quill_host_key", "Trust")); break;
            case How::Cancel: ASSERT_TRUE(ui.click_text("quill_host_key", "Cancel")); break;
            case How::Escape: ui.draw(escape); break;
            // A Trust click and Escape arrive in the same frame, and the expected answer is true.
            case How::TrustAndEscape: ASSERT_TRUE(ui.click_text("quill_host_key", "Trust", escape)); break;
            // The point (3, 3) lies outside the modal, on its backdrop, and counts as a cancel.
            case How::Backdrop: ui.click(3, 3); break;
        }
        // Answering clears pending_question during the same input frame. The cast puts the case
        // number into failure messages.
        EXPECT_FALSE(ui.app->controller.pending_question) << static_cast<int>(how);
        EXPECT_EQ(q.reply.try_get(), std::optional<bool>(answer)) << static_cast<int>(how);
        ui.draw_frames(2);
        EXPECT_FALSE(window_shown("quill_host_key"));
        // No popup is left open on the toolkit's popup stack either.
        EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);
    }
}

TEST(FrameTrustModal, AQuestionDroppedElsewhereTakesTheModalAway) {
    AppHarness ui(test::ssh_head);
    ASSERT_TRUE(ui.ready());
    Question q = ask(*ui.app);
    ui.draw_frames(3);
    ASSERT_TRUE(window_shown("quill_host_key"));
    // Resetting the optional destroys the sender without any button being used.
    ui.app->controller.pending_question.reset();
    ui.draw_frames(2);
    EXPECT_FALSE(window_shown("quill_host_key"));
    // The receiver then reads false, the same answer that Cancel gives.
    EXPECT_EQ(q.reply.try_get(), std::optional<bool>(false));
    // Nothing of it is left to block a click on the form.
    EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr);
}

TEST(FrameKiosk, StatusBarAndKeyboardPlacements) {
    // Both keyboard modes run the same checks, each in its own harness. The harness's second
    // argument turns kiosk mode on.
    for (auto mode : {config::KeyboardMode::Shrink, config::KeyboardMode::Overlay}) {
        AppHarness ui(std::string(test::ssh_head) + (mode == config::KeyboardMode::Shrink
                                                         ? "[kiosk]\nkeyboard_mode = \"shrink\"\n"
                                                         : "[kiosk]\nkeyboard_mode = \"overlay\"\n"),
                      true);
        ASSERT_TRUE(ui.ready());
        // In kiosk mode the on-screen keyboard object exists from the start but is not visible.
        ASSERT_TRUE(ui.app->ui.keyboard);
        ui.app->controller.state = shell::state::Running{};
        ui.draw_frames(3);
        ImGuiWindow* bar = ImGui::FindWindowByName("quill_status_bar");
        ASSERT_TRUE(bar && bar->WasActive);
        // The status bar is 52 points tall and its bottom edge is the display's bottom edge.
        EXPECT_EQ(bar->Size.y, 52.0f);
        EXPECT_EQ(bar->Pos.y + bar->Size.y, ImGui::GetIO().DisplaySize.y);
        ImGuiWindow* central = ImGui::FindWindowByName("quill_central");
        EXPECT_EQ(central->Pos.y + central->Size.y, bar->Pos.y);
        // The terminal's row count is kept from before the keyboard shows, so it can be compared
        // afterwards.
        const auto rows = ui.app->controller.screen.rows;
        EXPECT_FALSE(window_shown("quill_keyboard"));

        // The bar's Keyboard button flips visibility immediately, before any further frame is
        // drawn.
        ASSERT_TRUE(ui.click_text("quill_status_bar", "Keyboard"));
        EXPECT_TRUE(ui.app->ui.keyboard->visible);
        ui.draw_frames(3);
        ImGuiWindow* keys = ImGui::FindWindowByName("quill_keyboard");
        ASSERT_TRUE(keys && keys->WasActive);
        EXPECT_EQ(keys->Pos.y + keys->Size.y, bar->Pos.y) << "the keyboard sits on the bar";
        // Shrink ends the central area at the keyboard's top, so the terminal is resized to fewer
        // rows. Overlay lets the keyboard cover the lower part of the central area, and the
        // terminal keeps its rows.
        if (mode == config::KeyboardMode::Shrink) {
            EXPECT_EQ(central->Pos.y + central->Size.y, keys->Pos.y);
            EXPECT_LT(ui.app->controller.screen.rows, rows) << "the terminal loses rows";
        } else {
            EXPECT_EQ(central->Pos.y + central->Size.y, bar->Pos.y);
            EXPECT_EQ(ui.app->controller.screen.rows, rows) << "the terminal keeps its rows";
        }
        // A second tap on the same button hides the keyboard again.
        ASSERT_TRUE(ui.click_text("quill_status_bar", "Keyboard"));
        EXPECT_FALSE(ui.app->ui.keyboard->visible);
    }
}

TEST(FrameKiosk, MenuButtonOpensTheMenuUpwardFromTheBar) {
    // This kiosk harness is left on the login screen.
    AppHarness ui(test::ssh_head, true);
    ASSERT_TRUE(ui.ready());
    ui.draw_frames(3);
    auto label = test::find_drawn("quill_status_bar", "Menu");
    ASSERT_TRUE(label);
    ASSERT_TRUE(ui.click_text("quill_status_bar", "Menu"));
    EXPECT_FALSE(ui.app->ui.menu.closed()) << "the login screen offers Exit";
    // With a bottom-left anchor, the menu grows upward from its position.
    EXPECT_EQ(ui.app->ui.menu.anchor, shell::left_bottom);
    ImGuiWindow* bar = ImGui::FindWindowByName("quill_status_bar");
    // The anchor point lies above the Menu label's top but below the bar's top edge. The menu's
    // bottom therefore sits inside the bar and its body rises over the central area.
    EXPECT_LT(ui.app->ui.menu.position.y, label->pos.y);
    EXPECT_GT(ui.app->ui.menu.position.y, bar->Pos.y);
}

TEST(FrameKiosk, TheKeyboardTypesIntoADialogsPinThroughItsBackdrop) {
    for (const char* mode : {"shrink", "overlay"}) {
        AppHarness ui(std::string(test::ssh_head) + "[kiosk]\nkeyboard_mode = \"" + mode + "\"\n", true);
        ASSERT_TRUE(ui.ready());
        ui.app->controller.saved =
            shell::SavedSetup{.server = "example.org", .username = "alice", .kiosk_pin = std::string("00$11")};
        ui.app->controller.state = shell::state::Running{};
        ui.app->ui.keyboard->visible = true;
        // The dialog is opened directly while the session is running and the keyboard is visible,
        // so both panels are on screen at once.
        shell::open_dialog(ui.app->ui.dialog, shell::Dialog::pin_entry(shell::PinPurpose::Exit));
        ui.draw_frames(4);
        ASSERT_TRUE(window_shown("quill_dialog")) << mode;
        // The checks need the dialog to stay open with the digit in its PIN. Both modes are
        // checked because the keyboard is placed differently in each.
        ASSERT_TRUE(ui.click_text("quill_keyboard", "1")) << mode;
        EXPECT_TRUE(ui.app->ui.dialog.open()) << mode << ": a tap on the keyboard is not a tap on the backdrop";
        EXPECT_EQ(ui.app->ui.dialog.pin.view(), "1") << mode;
    }
}

TEST(FrameNoKiosk, NoStatusBarNoKeyboard) {
    AppHarness ui(test::ssh_head);
    ASSERT_TRUE(ui.ready());
    ui.draw_frames(3);
    // Without kiosk mode these two windows are never created, so the lookup itself returns null.
    EXPECT_FALSE(ImGui::FindWindowByName("quill_status_bar"));
    EXPECT_FALSE(ImGui::FindWindowByName("quill_keyboard"));
    ImGuiWindow* central = ImGui::FindWindowByName("quill_central");
    // With no bar, the central area takes the full display height.
    EXPECT_EQ(central->Size.y, ImGui::GetIO().DisplaySize.y);
}

TEST(FrameRightClick, OpensTheMenuPerSettingButNotOverAModal) {
    // Each case names itself for failure messages. extra is appended to the configuration, and the
    // flags add Shift, a trust question or a dialog before the click.
    struct Case {
        const char* what;
        std::string extra;
        bool shift = false;
        bool question = false;
        bool dialog = false;
        bool opens = false;
    };
    const Case cases[] = {
        {.what = "right click", .extra = "", .opens = true},
        {.what = "shift setting, plain click", .extra = "[menu]\nopen_on = \"shift_right_click\"\n"},
        {.what = "shift setting, with shift",
         .extra = "[menu]\nopen_on = \"shift_right_click\"\n",
         .shift = true,
         .opens = true},
        {.what = "trust question up", .extra = "", .question = true},
        {.what = "dialog up", .extra = "", .dialog = true},
    };
    for (const auto& c : cases) {
        AppHarness ui(std::string(test::ssh_head) + c.extra);
        ASSERT_TRUE(ui.ready());
        std::optional<Question> q;
        // The receiver is held in an optional so that it lasts until the end of the case.
        if (c.question) q = ask(*ui.app);
        if (c.dialog) ui.app->ui.dialog = shell::Dialog::logout_confirm();
        // Two frames are drawn first so that a question or dialog is already on screen when the
        // click arrives.
        ui.draw_frames(2);
        term::FrameInput in;
        in.pointer = term::Point{100, 120};
        // Button slot 2 is the press these cases treat as the right click, at point (100, 120).
        in.pressed[2] = true;
        in.shift_held = c.shift;
        ui.draw(in);
        // By default a plain right click opens the menu. Under shift_right_click only Shift with a
        // right click opens it. A trust question or dialog on screen stops it in every case.
        EXPECT_EQ(!ui.app->ui.menu.closed(), c.opens) << c.what;
        if (c.opens) {
            EXPECT_EQ(ui.app->ui.menu.position, (term::Point{100, 120})) << c.what;
            // A menu opened by a click hangs down from the pointer, unlike the upward-opening menu
            // of the kiosk Menu button.
            EXPECT_EQ(ui.app->ui.menu.anchor, shell::left_top) << c.what;
        }
    }
}

TEST(FrameGate, TerminalInputOnlyWhileRunningWithNothingAbove) {
    AppHarness ui(test::ssh_head);
    ASSERT_TRUE(ui.ready());
    ui.app->controller.state = shell::state::Running{};
    // A shared pointer lets the recording input, once the session owns it, and the test see the
    // same list of writes.
    auto writes = std::make_shared<std::vector<std::string>>();
    // The session gets an empty event receiver and the recording input; only the input side is
    // used here.
    ui.app->controller.current_session.emplace(session::EventReceiver{},
                                               std::make_unique<test::RecordingInput>(writes));
    ui.draw_frames(2);
    ui.draw(test::text_input("ab"));
    // The frame's text reaches the session as one write.
    ASSERT_EQ(*writes, std::vector<std::string>{"ab"});
    // A frame with keys and a paste makes one write, keys first.
    term::FrameInput both = test::text_input("x");
    // An event object is borrowed from an empty text input and turned into a paste, so the frame
    // carries a key event and then a paste event.
    both.events.push_back(test::text_input("").events[0]);
    both.events.back().value = term::InputEvent::Paste{"one\ntwo"};
    ui.draw(both);
    ASSERT_EQ(writes->size(), 2u);
    // Worked example: "x" followed by the paste "one\ntwo" becomes the single write "xone\rtwo".
    // The paste's line feed is sent as a carriage return.
    EXPECT_EQ(writes->back(), "xone\rtwo");

    // With the gate closed nothing is sent and the mouse forgets a held button.
    ui.app->controller.mouse.button_held = true;
    // An open menu is the first blocker that closes the gate.
    ui.app->ui.menu = shell::MenuState{term::Point{5, 5}, shell::left_top, shell::MenuState::Phase::Open};
    EXPECT_FALSE(shell::input_gate_open(ui.app->controller, ui.app->ui.dialog, ui.app->ui.menu));
    // The typed c is dropped while the menu is open, so the write count stays at 2.
    ui.draw(test::text_input("c"));
    EXPECT_EQ(writes->size(), 2u);
    EXPECT_FALSE(ui.app->controller.mouse.button_held);
    ui.app->ui.menu = shell::MenuState{};
    // Each remaining blocker is then tried alone: a dialog, then a pending trust question. With
    // all of them gone the gate opens, and a state other than Running closes it again.
    ui.app->ui.dialog = shell::Dialog::logout_confirm();
    EXPECT_FALSE(shell::input_gate_open(ui.app->controller, ui.app->ui.dialog, ui.app->ui.menu));
    ui.app->ui.dialog = shell::Dialog{};
    (void)ask(*ui.app);
    EXPECT_FALSE(shell::input_gate_open(ui.app->controller, ui.app->ui.dialog, ui.app->ui.menu));
    ui.app->controller.pending_question.reset();
    EXPECT_TRUE(shell::input_gate_open(ui.app->controller, ui.app->ui.dialog, ui.app->ui.menu));
    ui.app->controller.state = shell::state::Interrupted{shell::Clock::now()};
    EXPECT_FALSE(shell::input_gate_open(ui.app->controller, ui.app->ui.dialog, ui.app->ui.menu));
}

TEST(FrameClose, AButtonOfTheFrameClosesTheWindowInTheSameFrame) {
    // The local program cannot be found, so the frame shows the program-error status with an Exit
    // button.
    AppHarness ui(std::string(test::app_head) + "[local]\nprogram = \"quill-no-such-program\"\n");
    ASSERT_TRUE(ui.ready());
    ui.app->controller.state = shell::state::ProgramError{"Couldn't find it."};
    // There is no session, so only the status screen is drawn.
    ui.app->controller.current_session.reset();
    ui.draw_frames(4);
    // Exit sets close_requested and asks the window to close during the frame of the click, not in
    // a later frame.
    ASSERT_TRUE(ui.click_text("quill_status", "Exit"));
    EXPECT_TRUE(ui.app->controller.close_requested);
    EXPECT_GE(ui.window.close_requests, 1);
}
