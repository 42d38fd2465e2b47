// The context menu: which entries the mode and state offer, the floating menu area, its closing
// rules and what each entry does.

#include <imgui.h>

#include <optional>
#include <variant>

#include "shell/shell_app.hpp"
#include "shell/ui/floating.hpp"
#include "shell/ui/layers.hpp"
#include "shell/toolkit_internal.hpp"

namespace quill::shell {

namespace {

bool in_login_state(const ScreenState& state) {
    return std::holds_alternative<state::LoginScreen>(state) || std::holds_alternative<state::Connecting>(state);
}

const std::string& entry_label(MenuEntry entry, const config::Text& text) {
    switch (entry) {
        case MenuEntry::Restart: return text.menu_restart;
        case MenuEntry::Reinitialize: return text.menu_reinitialize;
        case MenuEntry::Logout: return text.menu_logout;
        case MenuEntry::Exit: break;
    }
    return text.menu_exit;
}

float menu_width(bool kiosk) { return kiosk ? 240.0f : 170.0f; }

// Draws one button per entry, at least as wide as the menu; the
// entry whose button was clicked.
std::optional<MenuEntry> context_menu_body(const std::vector<MenuEntry>& entries, bool kiosk, const config::Text& text,
                                           const Fonts& fonts) {
    const float width = menu_width(kiosk);
    std::optional<MenuEntry> chosen;
    ImGui::PushFont(fonts.ui(kiosk ? 20.0f : 15.0f));
    for (MenuEntry entry : entries) {
        ImGui::PushID(static_cast<int>(entry));
        if (ImGui::Button(entry_label(entry, text).c_str(), ImVec2(width, 0.0f))) chosen = entry;
        ImGui::PopID();
    }
    ImGui::PopFont();
    return chosen;
}

}  // namespace

std::vector<MenuEntry> ShellApp::menu_entries() const {
    // A local program can only be restarted.
    if (config.local) return {MenuEntry::Restart};
    // Otherwise the remembered setup and the state decide.
    const bool login = in_login_state(state);
    if (saved) {
        if (login) return {MenuEntry::Logout, MenuEntry::Exit};
        return {MenuEntry::Reinitialize, MenuEntry::Logout};
    }
    if (login) return {MenuEntry::Exit};
    return {};
}

void ShellApp::draw_context_menu(const term::FrameInput& input) {
    if (menu.closed()) return;
    const std::vector<MenuEntry> entries = menu_entries();

    // The floating area, its anchor corner at the position, above the cards; moved only as
    // far as needed to lie inside the window.
    const ImVec2 at = placed_inside(ImVec2(menu.position.x, menu.position.y), pivot_of(menu.anchor),
                                    next_size_of(layer::menu), window_area());
    ImGui::SetNextWindowPos(at);
    ImGui::SetNextWindowContentSize(ImVec2(menu_width(kiosk), 0.0f));
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushStyleColor(ImGuiCol_WindowBg, style.Colors[ImGuiCol_PopupBg]);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, style.PopupRounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, style.PopupBorderSize);
    ImGui::Begin(layer::menu, nullptr, floating_flags);
    ask_for_settling_frame(wake);

    // One button per entry.
    const std::optional<MenuEntry> chosen = context_menu_body(entries, kiosk, config.text, fonts);
    const Area area = Area::of_current_window();
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();

    // The frame that opened the menu makes no closing test, so its own click keeps it open.
    bool close = false;
    if (menu.phase == MenuState::Phase::OpenedThisFrame) {
        menu.phase = MenuState::Phase::Open;
    } else {
        // A press anywhere but over the menu, or Escape, closes it. That press only closes
        // the menu: what it landed on (an on-screen key, a button) is not clicked by its release.
        const bool outside = input.any_pressed() && !pointer_inside(input, area);
        if (outside) toolkit::clear_active_item();
        close = outside || key_pressed(input, term::Key::Escape);
    }
    if (!chosen && !close) return;

    // Closed; the chosen entry acts. The login form gets back the focus the menu took,
    // unless the entry opened a dialog that types the keys now.
    menu.phase = MenuState::Phase::Closed;
    if (chosen) act_on_menu_entry(*chosen);
    return_focus_to_form();
}

void ShellApp::act_on_menu_entry(MenuEntry chosen) {
    switch (chosen) {
        case MenuEntry::Restart: restart_local(); break;
        case MenuEntry::Reinitialize: reconnect(state::Reconnecting{}); break;
        case MenuEntry::Logout: open_dialog(Dialog::logout_confirm()); break;
        case MenuEntry::Exit:
            if (kiosk && saved && saved->kiosk_pin) {
                open_dialog(Dialog::pin_entry(PinPurpose::Exit));
            } else {
                close_requested = true;
            }
            break;
    }
}

}  // namespace quill::shell
