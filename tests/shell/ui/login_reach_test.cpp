// The kiosk login form on a common kiosk screen (1366 x 768), drawn headless with Brindlow's own
// configuration: with the on-screen keyboard hidden, docked or floating, every field and the
// Connect button can be brought into view and tapped with taps alone, and a finger's drag
// scrolls the form.

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>

#include "support/app_harness.hpp"
#include "support/files.hpp"
#include "support/silent_server.hpp"

using namespace quill;
using shell::LoginField;
using test::AppHarness;

namespace {

constexpr float screen_width = 1366, screen_height = 768;

std::string brindlow_toml() { return test::read_text(std::string(QUILL_SOURCE_DIR) + "/apps/brindlow/brindlow.toml"); }

enum class Keyboard { Hidden, Docked, Floating };

const char* name_of(Keyboard k) {
    switch (k) {
        case Keyboard::Hidden: return "keyboard hidden";
        case Keyboard::Docked: return "keyboard docked";
        case Keyboard::Floating: return "keyboard floating";
    }
    return "";
}

ImGuiWindow* shown(const char* name) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w != nullptr && w->WasActive ? w : nullptr;
}

// The login form's scrolling area.
ImGuiWindow* login_area() {
    for (ImGuiWindow* w : GImGui->Windows) {
        if (w->WasActive && std::string(w->Name).starts_with("quill_central/quill_login")) return w;
    }
    return nullptr;
}

// The part of the screen where the form can be seen and tapped: its scrolling area, less what
// the on-screen keyboard covers.
struct Visible {
    float top = 0, bottom = 0;
    bool holds(float from, float to) const { return from >= top && to <= bottom; }
};
Visible visible_part() {
    const ImGuiWindow* area = login_area();
    if (area == nullptr) return {};
    Visible v{area->Pos.y, area->Pos.y + area->Size.y};
    if (const ImGuiWindow* keys = shown("quill_keyboard")) v.bottom = std::min(v.bottom, keys->Pos.y);
    return v;
}

const char* label_of(LoginField field) {
    switch (field) {
        case LoginField::Server: return "Server";
        case LoginField::Username: return "Username";
        case LoginField::Password: return "Password";
        case LoginField::KioskPin: return "Kiosk PIN";
    }
    return "";
}

// The middle of a field: below its label by a line and the gap between items, half a field down.
std::optional<term::Point> field_centre(LoginField field) {
    auto label = test::find_drawn("quill_central", label_of(field));
    if (!label) return std::nullopt;
    const float top = label->pos.y + ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
    const float bottom = top + ImGui::GetFrameHeight();
    if (!visible_part().holds(label->pos.y, bottom)) return std::nullopt;
    return term::Point{screen_width / 2, (top + bottom) / 2};
}

std::optional<term::Point> connect_button() {
    auto label = test::find_drawn("quill_central", "Connect");
    if (!label || !visible_part().holds(label->pos.y - 4, label->pos.y + ImGui::GetFontSize() + 4)) return std::nullopt;
    return term::Point{label->pos.x + 4, label->pos.y + 6};
}

// A finger's tap: press and release at one spot, nothing moving between.
void tap(AppHarness& ui, term::Point at) {
    ui.click(at.x, at.y);
    ui.draw_frames(4);
}

bool tap_text(AppHarness& ui, const char* window, const std::string& text) {
    auto g = test::find_drawn(window, text);
    if (!g) return false;
    tap(ui, {g->pos.x + 2, g->pos.y + 4});
    return true;
}

// Brings `find`'s target into view by taps on the on-screen Tab key, when a keyboard is shown;
// where it is, once in view.
std::optional<term::Point> bring_into_view(AppHarness& ui, Keyboard keyboard,
                                           const std::function<std::optional<term::Point>()>& find) {
    for (int tabs = 0; tabs < 5; ++tabs) {
        if (auto at = find()) return at;
        if (keyboard == Keyboard::Hidden || !tap_text(ui, "quill_keyboard", "Tab")) return std::nullopt;
    }
    return find();
}

void start(AppHarness& ui, Keyboard keyboard, const test::SilentServer& server) {
    ui.app->controller.form.server = server.address();
    ui.app->controller.form.username = "user";
    ui.draw_frames(4);
    if (keyboard != Keyboard::Hidden) {
        ui.app->ui.keyboard->mode =
            keyboard == Keyboard::Docked ? config::KeyboardMode::Shrink : config::KeyboardMode::Overlay;
        ASSERT_TRUE(tap_text(ui, "quill_status_bar", "Keyboard"));
        ASSERT_TRUE(shown("quill_keyboard"));
    }
}

}  // namespace

TEST(LoginReach, EveryFieldAndConnectCanBeBroughtIntoViewAndTappedWithTapsAlone) {
    for (Keyboard keyboard : {Keyboard::Hidden, Keyboard::Docked, Keyboard::Floating}) {
        SCOPED_TRACE(name_of(keyboard));
        AppHarness ui(brindlow_toml(), true, screen_width, screen_height);
        ASSERT_TRUE(ui.ready());
        test::SilentServer server;
        ASSERT_FALSE(server.address().empty());
        ASSERT_NO_FATAL_FAILURE(start(ui, keyboard, server));
        for (LoginField field : {LoginField::Server, LoginField::Username, LoginField::Password, LoginField::KioskPin}) {
            SCOPED_TRACE(label_of(field));
            const auto at = bring_into_view(ui, keyboard, [field] { return field_centre(field); });
            ASSERT_TRUE(at) << "the field cannot be brought into view";
            tap(ui, *at);
            EXPECT_EQ(ui.app->controller.form.focus_field, field) << "the tap did not reach the field";
            // The field tapped stays in view with the keys.
            EXPECT_TRUE(field_centre(field)) << "the field went out of view";
        }
        const auto connect = bring_into_view(ui, keyboard, connect_button);
        ASSERT_TRUE(connect) << "Connect cannot be brought into view";
        tap(ui, *connect);
        EXPECT_TRUE(std::holds_alternative<shell::state::Connecting>(ui.app->controller.state))
            << "the tap on Connect did not connect";
    }
}

// A finger drawn across the form scrolls it, and the press it began with clicks nothing, also
// when it began on a button.
TEST(LoginReach, AFingersDragScrollsTheFormAndClicksNothing) {
    for (Keyboard keyboard : {Keyboard::Docked, Keyboard::Floating}) {
        SCOPED_TRACE(name_of(keyboard));
        AppHarness ui(brindlow_toml(), true, screen_width, screen_height);
        ASSERT_TRUE(ui.ready());
        test::SilentServer server;
        ASSERT_FALSE(server.address().empty());
        ASSERT_NO_FATAL_FAILURE(start(ui, keyboard, server));
        ImGuiWindow* area = login_area();
        ASSERT_TRUE(area);
        ASSERT_GT(area->ScrollMax.y, 100.0f) << "the case asked about: the form is taller than its area";
        const auto drag = [&ui](term::Point from, float dy) {
            term::FrameInput in = test::hover_at(from.x, from.y);
            ui.draw(in);
            in.pressed[0] = true;
            ui.draw(in);
            in.pressed[0] = false;
            for (int step = 1; step <= 10; ++step) ui.draw(test::hover_at(from.x, from.y + dy * step / 10));
            term::FrameInput up = test::hover_at(from.x, from.y + dy);
            up.released[0] = true;
            ui.draw(up);
            ui.draw_frames(4);
        };
        const shell::LoginField focused = ui.app->controller.form.focus_field;
        // Up from beside the fields, twice: the form follows the finger down to its end.
        drag({100, 400}, -300);
        drag({100, 400}, -300);
        EXPECT_EQ(area->Scroll.y, area->ScrollMax.y);
        // From the Connect button, now in view: scrolled back as far as the finger went, not
        // connected.
        auto connect = connect_button();
        ASSERT_TRUE(connect);
        drag(*connect, 150);
        EXPECT_NEAR(area->Scroll.y, area->ScrollMax.y - 150, 1);
        EXPECT_TRUE(std::holds_alternative<shell::state::LoginScreen>(ui.app->controller.state))
            << "the drag from Connect connected";
        // From a checkbox, down: to the form's top, with the box left as it was.
        auto box = test::find_drawn("quill_central", "Brindlow Shell");
        ASSERT_TRUE(box);
        const bool shell_toggle = ui.app->controller.form.login_shell;
        drag({box->pos.x + 4, box->pos.y + 6}, 400);
        EXPECT_EQ(area->Scroll.y, 0.0f);
        EXPECT_EQ(ui.app->controller.form.login_shell, shell_toggle) << "the drag toggled the checkbox";
        EXPECT_EQ(ui.app->controller.form.focus_field, focused);
    }
}

// A short flick (press, one quick move past the toolkit's drag threshold, release) is a drag,
// not a tap: the button or checkbox it began on is not clicked, though the finger is let go over
// it, and the same spot tapped afterwards still works.
TEST(LoginReach, AShortFlickFromAButtonOrCheckboxClicksNothing) {
    AppHarness ui(brindlow_toml(), true, screen_width, screen_height);
    ASSERT_TRUE(ui.ready());
    test::SilentServer server;
    ASSERT_FALSE(server.address().empty());
    ASSERT_NO_FATAL_FAILURE(start(ui, Keyboard::Hidden, server));
    const auto flick = [&ui](term::Point from, float dy) {
        term::FrameInput in = test::hover_at(from.x, from.y);
        ui.draw(in);
        in.pressed[0] = true;
        ui.draw(in);
        ui.draw(test::hover_at(from.x, from.y + dy));
        term::FrameInput up = test::hover_at(from.x, from.y + dy);
        up.released[0] = true;
        ui.draw(up);
        ui.draw_frames(4);
    };
    for (float dy : {12.0f, -12.0f}) {
        SCOPED_TRACE(dy);
        auto box = test::find_drawn("quill_central", "Brindlow Shell");
        ASSERT_TRUE(box);
        const bool shell_toggle = ui.app->controller.form.login_shell;
        flick({box->pos.x + 4, box->pos.y + 6}, dy);
        EXPECT_EQ(ui.app->controller.form.login_shell, shell_toggle) << "the flick toggled the checkbox";
        auto connect = connect_button();
        ASSERT_TRUE(connect);
        flick(*connect, dy);
        EXPECT_TRUE(std::holds_alternative<shell::state::LoginScreen>(ui.app->controller.state))
            << "the flick from Connect connected";
    }
    // Both are there to be clicked: a tap on the box toggles it.
    auto box = test::find_drawn("quill_central", "Brindlow Shell");
    ASSERT_TRUE(box);
    const bool shell_toggle = ui.app->controller.form.login_shell;
    tap(ui, {box->pos.x + 4, box->pos.y + 6});
    EXPECT_NE(ui.app->controller.form.login_shell, shell_toggle);
}
