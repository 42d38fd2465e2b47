// What lies above what in the window, drawn headless: the trust question above the on-screen
// keyboard, every card below the floating keyboard, a PIN dialog clear of both
// keyboards, the floating keyboard opaque; menus and modals kept inside small windows; taps that
// close the menu, the status bar and the login form's focus; one resize for the docked keyboard.

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "session/handle.hpp"
#include "session/reply.hpp"
#include "shell/ui/layers.hpp"
#include "support/app_harness.hpp"
#include "support/ui_probe.hpp"
#include "support/app_harness.hpp"

using namespace quill;
using test::AppHarness;

namespace {

const char* const kiosk_modes[] = {"shrink", "overlay"};

std::string kiosk_toml(const char* mode, const std::string& ssh_extra = "") {
    return std::string(test::ssh_head) + "server = \"example.org\"\n" + ssh_extra + "[kiosk]\nkeyboard_mode = \"" +
           mode + "\"\n";
}

ImGuiWindow* shown(const char* name) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w != nullptr && w->WasActive ? w : nullptr;
}

shell::Area area_of(const ImGuiWindow* w) { return {w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y}; }

bool overlaps(const shell::Area& a, const shell::Area& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Whether window `above` is drawn over window `below`.
bool drawn_above(const char* above, const char* below) {
    ImGuiWindow* a = shown(above);
    ImGuiWindow* b = shown(below);
    return a != nullptr && b != nullptr && ImGui::FindWindowDisplayIndex(a) > ImGui::FindWindowDisplayIndex(b);
}

session::ReplyReceiver ask(shell::ShellApp& app) {
    auto [sender, receiver] = session::reply_channel();
    app.controller.pending_question = shell::TrustQuestion{"SHA256:abcdefFINGERPRINT", std::move(sender)};
    return std::move(receiver);
}

// A finger's tap on the drawn label `text` of window `name`: press and release, no motion.
bool tap_text(AppHarness& ui, const char* name, const std::string& text) { return ui.click_text(name, text); }

// The sizes a session was told, in order.
class ResizeLog final : public session::SessionInput {
public:
    explicit ResizeLog(std::shared_ptr<std::vector<std::pair<int, int>>> sizes) : sizes_(std::move(sizes)) {}
    void write(std::span<const std::uint8_t>) override {}
    void resize(std::uint16_t cols, std::uint16_t rows) override { sizes_->emplace_back(cols, rows); }

private:
    std::shared_ptr<std::vector<std::pair<int, int>>> sizes_;
};

}  // namespace

TEST(Layers, TheTrustQuestionIsAboveTheKeyboardWhichIsInertBelowIt) {
    for (const char* mode : kiosk_modes) {
        SCOPED_TRACE(mode);
        AppHarness ui(kiosk_toml(mode), true, 1045, 652);
        ASSERT_TRUE(ui.ready());
        ui.app->controller.state = shell::state::Connecting{};
        ui.app->ui.keyboard->visible = true;
        session::ReplyReceiver reply = ask(*ui.app);
        ui.draw_frames(4);
        ASSERT_TRUE(shown("quill_host_key") && shown("quill_keyboard"));
        // Dimmed and covered by the question's backdrop, whichever way the keyboard is placed.
        EXPECT_TRUE(drawn_above("quill_host_key_backdrop", "quill_keyboard"));
        EXPECT_TRUE(drawn_above("quill_host_key", "quill_host_key_backdrop"));
        if (std::string(mode) == "overlay") {
            auto trust = test::find_drawn("quill_host_key", "Trust");
            ASSERT_TRUE(trust);
            EXPECT_TRUE(area_of(shown("quill_keyboard")).contains({trust->pos.x, trust->pos.y}))
                << "the case asked about: Trust lies where the floating keys are";
        }
        // A tap on a key is a tap on the backdrop: it refuses the key and types nothing.
        const std::string server = ui.app->controller.form.server;
        ASSERT_TRUE(tap_text(ui, "quill_keyboard", "`"));
        EXPECT_EQ(reply.try_get(), std::optional<bool>(false));
        EXPECT_EQ(ui.app->controller.form.server, server);

        // A tap on Trust trusts it.
        session::ReplyReceiver again = ask(*ui.app);
        ui.draw_frames(4);
        ASSERT_TRUE(tap_text(ui, "quill_host_key", "Trust"));
        EXPECT_EQ(again.try_get(), std::optional<bool>(true));
        EXPECT_FALSE(ui.app->controller.pending_question);
    }
}

TEST(Layers, EveryCardIsBelowTheFloatingKeyboardWhoseKeysTypeWhereTheyOverlapIt) {
    // The changed-key card, and a plain one, whichever the keyboard's history (shown at once, or
    // hidden and shown again): the keys lie over the card, and a digit tapped where the card is
    // below it types the digit.
    const auto changed_key = [] {
        shell::state::HostKeyPrompt prompt;
        prompt.offered_fingerprint = "SHA256:new";
        prompt.change = session::KeyChange{"/known_hosts", 3, "SHA256:old", "SHA256:new", ""};
        return shell::ScreenState{std::move(prompt)};
    };
    const auto lost = [] { return shell::ScreenState{shell::state::ConnectionLost{.retry_at = shell::Instant::max()}}; };
    for (const auto& [name, make_state] : {std::pair{"changed key", std::function<shell::ScreenState()>(changed_key)},
                                           std::pair{"connection lost", std::function<shell::ScreenState()>(lost)}}) {
        for (bool hidden_first : {false, true}) {
            SCOPED_TRACE(testing::Message() << name << (hidden_first ? ", keyboard hidden and shown again" : ""));
            AppHarness ui(kiosk_toml("overlay", "changed_key_accept = true\n"), true, 900, 520);
            ASSERT_TRUE(ui.ready());
            ui.app->controller.saved =
                shell::SavedSetup{.server = "example.org", .username = "alice", .kiosk_pin = std::string("00$11")};
            ui.app->controller.state = make_state();
            ui.app->ui.keyboard->visible = true;
            ui.draw_frames(5);
            if (hidden_first) {
                ui.app->ui.keyboard->visible = false;
                ui.draw_frames(3);
                ui.app->ui.keyboard->visible = true;
                ui.draw_frames(5);
            }
            const ImGuiWindow* card_window = shown("quill_status");
            const ImGuiWindow* keys_window = shown("quill_keyboard");
            ASSERT_TRUE(card_window != nullptr && keys_window != nullptr);
            const shell::Area card = area_of(card_window);
            ASSERT_TRUE(overlaps(card, area_of(keys_window)));
            EXPECT_TRUE(drawn_above("quill_keyboard", "quill_status"));
            // A digit key over the card: the pointer there is the keyboard's, and a tap fires
            // the key (it uses up the Ctrl latch; the card's state has nowhere to type it).
            std::optional<test::DrawnGlyph> digit;
            std::string digit_text;
            for (const char* d : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"}) {
                auto g = test::find_drawn("quill_keyboard", d);
                if (g && g->pos.x > card.left && g->pos.x < card.right && g->pos.y > card.top && g->pos.y < card.bottom) {
                    digit = g;
                    digit_text = d;
                    break;
                }
            }
            ASSERT_TRUE(digit) << "no digit key lies over the card";
            ui.draw(test::hover_at(ImVec2(digit->pos.x + 2, digit->pos.y + 4)));
            ui.draw(test::hover_at(ImVec2(digit->pos.x + 2, digit->pos.y + 4)));
            ASSERT_NE(GImGui->HoveredWindow, nullptr);
            EXPECT_STREQ(GImGui->HoveredWindow->Name, "quill_keyboard");
            ui.app->ui.keyboard->ctrl_latched = true;
            ui.click(digit->pos.x + 2, digit->pos.y + 4);
            ui.draw_frames(2);
            EXPECT_FALSE(ui.app->ui.keyboard->ctrl_latched) << "the key fired";
            // With the PIN dialog of the accept button open, the same tap types the digit.
            shell::open_dialog(ui.app->ui.dialog, shell::Dialog::pin_entry(shell::PinPurpose::AcceptKey));
            ui.draw_frames(5);
            auto again = test::find_drawn("quill_keyboard", digit_text);
            ASSERT_TRUE(again);
            ui.click(again->pos.x + 2, again->pos.y + 4);
            ui.draw_frames(2);
            EXPECT_EQ(ui.app->ui.dialog.pin.view(), digit_text);
        }
    }
}

TEST(Layers, APinDialogStandsClearOfTheKeyboardAndAboveIt) {
    for (const char* mode : kiosk_modes) {
        SCOPED_TRACE(mode);
        AppHarness ui(kiosk_toml(mode), true);
        ASSERT_TRUE(ui.ready());
        ui.app->controller.saved =
            shell::SavedSetup{.server = "example.org", .username = "alice", .kiosk_pin = std::string("00$11")};
        ui.app->controller.state = shell::state::Running{};
        ui.app->ui.keyboard->visible = true;
        shell::open_dialog(ui.app->ui.dialog, shell::Dialog::pin_entry(shell::PinPurpose::Exit));
        ui.draw_frames(5);
        ImGuiWindow* dialog = shown("quill_dialog");
        ImGuiWindow* keys = shown("quill_keyboard");
        ASSERT_TRUE(dialog && keys);
        EXPECT_LE(dialog->Pos.y + dialog->Size.y, keys->Pos.y) << "the dialog stands above the keys' top row";
        EXPECT_GE(dialog->Pos.y, 0.0f);
        EXPECT_TRUE(drawn_above("quill_dialog", "quill_keyboard"));
        EXPECT_TRUE(drawn_above("quill_keyboard", "quill_dialog_backdrop")) << "the keys type the PIN";
        ASSERT_TRUE(tap_text(ui, "quill_keyboard", "5"));
        EXPECT_EQ(ui.app->ui.dialog.pin.view(), "5");
    }
}

TEST(Layers, TheFloatingKeyboardIsOpaque) {
    AppHarness ui(kiosk_toml("overlay"), true);
    ASSERT_TRUE(ui.ready());
    ui.app->controller.state = shell::state::Running{};
    ui.app->ui.keyboard->visible = true;
    ui.draw_frames(4);
    ImGuiWindow* keys = shown("quill_keyboard");
    ASSERT_TRUE(keys);
    // The window's fill is the first shape it draws.
    ASSERT_GT(keys->DrawList->VtxBuffer.Size, 0);
    EXPECT_EQ(keys->DrawList->VtxBuffer[0].col >> IM_COL32_A_SHIFT, 255u);
}

TEST(SmallWindow, AMenuNearTheCornerIsShiftedInsideAsLittleAsNeeded) {
    AppHarness ui(test::ssh_head, false, 1045, 652);
    ASSERT_TRUE(ui.ready());
    ui.app->controller.saved =
        shell::SavedSetup{.server = "example.org", .username = "alice", .kiosk_pin = std::nullopt};
    ui.draw_frames(2);
    const auto right_click = [&](float x, float y) {
        term::FrameInput in;
        in.pointer = term::Point{x, y};
        in.pressed[2] = true;
        ui.draw(in);
        in.pressed[2] = false;
        in.released[2] = true;
        ui.draw(in);
        ui.draw_frames(3);
    };
    // Room enough: the menu's corner is at the pointer.
    right_click(100, 120);
    ImGuiWindow* menu = shown("quill_menu");
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->Pos.x, 100.0f);
    EXPECT_EQ(menu->Pos.y, 120.0f);
    ui.draw(test::key_input(term::Key::Escape));

    // In the corner it moves left and up just enough to be whole.
    right_click(1000, 640);
    menu = shown("quill_menu");
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->Pos.x + menu->Size.x, 1045.0f);
    EXPECT_EQ(menu->Pos.y + menu->Size.y, 652.0f);
    ASSERT_TRUE(ui.click_text("quill_menu", "Exit"));
    EXPECT_TRUE(ui.app->controller.close_requested);
}

TEST(SmallWindow, NoModalIsWiderThanTheWindowLessItsMargins) {
    AppHarness ui(std::string(test::ssh_head) + "server = \"example.org\"\n", false, 300, 200);
    ASSERT_TRUE(ui.ready());
    ui.app->controller.state = shell::state::Connecting{};
    session::ReplyReceiver reply = ask(*ui.app);
    ui.draw_frames(5);
    ImGuiWindow* trust = shown("quill_host_key");
    ASSERT_TRUE(trust);
    EXPECT_GE(trust->Pos.x, 8.0f);
    EXPECT_LE(trust->Pos.x + trust->Size.x, 300.0f - 8.0f);
    EXPECT_GE(trust->Pos.y, 8.0f);
    EXPECT_LE(trust->Pos.y + trust->Size.y, 200.0f - 8.0f);
    auto heading = test::find_drawn("quill_host_key", "New server");
    ASSERT_TRUE(heading);
    EXPECT_GE(heading->pos.x, 0.0f);

    ui.app->controller.pending_question.reset();
    shell::open_dialog(ui.app->ui.dialog, shell::Dialog::logout_confirm());
    ui.draw_frames(5);
    ImGuiWindow* dialog = shown("quill_dialog");
    ASSERT_TRUE(dialog);
    EXPECT_GE(dialog->Pos.x, 8.0f);
    EXPECT_LE(dialog->Pos.x + dialog->Size.x, 300.0f - 8.0f);
}

TEST(SmallWindow, TheFocusedLoginFieldIsScrolledIntoView) {
    // A logo and a title above the fields; the password field has the keys.
    AppHarness ui(
        std::string(test::ssh_head) + "[login]\ntitle = \"Welcome\"\nlogo = \"\"\"\n#\n##\n###\n####\n\"\"\"\n", false,
        420, 800);
    ASSERT_TRUE(ui.ready());
    ui.app->controller.form.focus_field = shell::LoginField::Password;
    ui.app->controller.form.focus_request = true;
    ui.draw_frames(4);
    // The window is made small: the field stays in view.
    ImGui::GetIO().DisplaySize = ImVec2(420, 200);
    ui.window.info = shell::WindowInfo{shell::InnerSize{420, 200}};
    ui.draw_frames(4);
    EXPECT_TRUE(test::find_drawn("quill_central", "Password")) << "the window's new size hid the field";
    // Scrolled out of view with the wheel, up to the form's top: what is typed into it brings it
    // back.
    for (int turn = 0; turn < 4; ++turn) {
        ImGui::GetIO().MouseWheel = 5.0f;
        ui.draw(test::hover_at(10, 100));
    }
    ui.draw_frames(3);
    ASSERT_FALSE(test::find_drawn("quill_central", "Password")) << "the case asked about: the field is out of view";
    ui.draw(test::text_input("pw"));
    ui.draw_frames(3);
    EXPECT_EQ(ui.app->controller.form.password.view(), "pw");
    auto label = test::find_drawn("quill_central", "Password");
    ASSERT_TRUE(label) << "the label is in view";
    EXPECT_GE(label->pos.y, 0.0f);
    // The label and the field below it are inside the window (a glyph's top lies a little
    // below its line's).
    const float field_bottom =
        label->pos.y + ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y + ImGui::GetFrameHeight();
    EXPECT_LE(field_bottom, 201.0f);
}

TEST(LoginForm, TheCheckboxesAreOneCentredColumn) {
    AppHarness ui(std::string(test::ssh_head) + "[ssh.shell_toggle]\nlabel = \"Open a shell\"\n");
    ASSERT_TRUE(ui.ready());
    ui.draw_frames(4);
    std::vector<float> lefts;
    for (const char* label : {"Open a shell", "Remember server", "Remember username"}) {
        auto g = test::find_drawn("quill_central", label);
        ASSERT_TRUE(g) << label;
        lefts.push_back(g->pos.x);
    }
    // The labels start by their first letters' own bearings, a point or so apart.
    EXPECT_NEAR(lefts[0], lefts[1], 2.0f);
    EXPECT_NEAR(lefts[1], lefts[2], 2.0f);
}

TEST(MenuClosingTap, AKeyTappedToCloseTheMenuTypesNothing) {
    AppHarness ui(kiosk_toml("overlay"), true);
    ASSERT_TRUE(ui.ready());
    ui.app->controller.saved =
        shell::SavedSetup{.server = "example.org", .username = "alice", .kiosk_pin = std::nullopt};
    ui.app->controller.state = shell::state::Running{};
    auto writes = std::make_shared<std::vector<std::string>>();
    ui.app->controller.current_session.emplace(session::EventReceiver{},
                                               std::make_unique<test::RecordingInput>(writes));
    ui.app->ui.keyboard->visible = true;
    ui.draw_frames(3);
    ASSERT_TRUE(tap_text(ui, "quill_status_bar", "Menu"));
    ui.draw_frames(3);
    ASSERT_FALSE(ui.app->ui.menu.closed());
    // The tap closes the menu, and its release types nothing.
    ASSERT_TRUE(tap_text(ui, "quill_keyboard", "5"));
    ui.draw_frames(2);
    EXPECT_TRUE(ui.app->ui.menu.closed());
    EXPECT_TRUE(writes->empty()) << (writes->empty() ? "" : writes->front());
    // The next tap types.
    ASSERT_TRUE(tap_text(ui, "quill_keyboard", "5"));
    EXPECT_EQ(*writes, std::vector<std::string>{"5"});
}

TEST(StatusBar, TheLoginFieldKeepsThePhysicalKeys) {
    AppHarness ui(kiosk_toml("overlay"), true);
    ASSERT_TRUE(ui.ready());
    ui.app->controller.form.focus_field = shell::LoginField::Username;
    ui.app->controller.form.focus_request = true;
    ui.draw_frames(3);
    ui.draw(test::text_input("ab"));
    ui.draw_frames(2);
    ASSERT_EQ(ui.app->controller.form.username, "ab");
    // The Keyboard button: the field still takes the keys.
    ASSERT_TRUE(tap_text(ui, "quill_status_bar", "Keyboard"));
    ui.draw_frames(3);
    ui.draw(test::text_input("c"));
    ui.draw_frames(2);
    EXPECT_EQ(ui.app->controller.form.username, "abc");
    // The Menu button, then a tap beside the menu that closes it: the keys come back to the field.
    ASSERT_TRUE(tap_text(ui, "quill_status_bar", "Menu"));
    ui.draw_frames(3);
    ASSERT_FALSE(ui.app->ui.menu.closed());
    ui.click(1200, 20);
    ui.draw_frames(3);
    ASSERT_TRUE(ui.app->ui.menu.closed());
    ui.draw(test::text_input("d"));
    ui.draw_frames(2);
    EXPECT_EQ(ui.app->controller.form.username, "abcd");
}

TEST(DockedKeyboard, ShowingItResizesTheProgramOnce) {
    AppHarness ui(kiosk_toml("shrink"), true);
    ASSERT_TRUE(ui.ready());
    ui.app->controller.state = shell::state::Running{};
    auto sizes = std::make_shared<std::vector<std::pair<int, int>>>();
    ui.app->controller.current_session.emplace(session::EventReceiver{}, std::make_unique<ResizeLog>(sizes));
    ui.draw_frames(4);
    const std::size_t before = sizes->size();
    const int rows_before = static_cast<int>(ui.app->controller.screen.rows);
    ASSERT_TRUE(tap_text(ui, "quill_status_bar", "Keyboard"));
    ui.draw_frames(6);
    ASSERT_EQ(sizes->size(), before + 1) << "one new size for the keyboard";
    EXPECT_LT(sizes->back().second, rows_before);
    EXPECT_EQ(sizes->back().second, static_cast<int>(ui.app->controller.screen.rows));
    // Hidden and shown again: one size each way.
    ASSERT_TRUE(tap_text(ui, "quill_status_bar", "Keyboard"));
    ui.draw_frames(6);
    ASSERT_TRUE(tap_text(ui, "quill_status_bar", "Keyboard"));
    ui.draw_frames(6);
    EXPECT_EQ(sizes->size(), before + 3);
}
