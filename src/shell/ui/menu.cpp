#include "shell/ui/menu.hpp"

#include <imgui.h>

#include <optional>
#include <variant>

#include "shell/host/fonts.hpp"
#include "shell/app/shell_controller.hpp"
#include "shell/ui/interface_state.hpp"
#include "shell/ui/floating.hpp"
#include "shell/ui/layers.hpp"
#include "shell/host/toolkit_internal.hpp"

namespace quill::shell {

namespace {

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

// Draws one button per entry, at least as wide as the menu; the entry whose button was clicked.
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

// The floating area, its anchor corner at the position, above the cards; moved only as far as
// needed to lie inside the window. Reports the entry chosen and the area drawn.
std::optional<MenuEntry> menu_area(const ContextMenuParts& parts, Area& area) {
    const MenuState& menu = parts.menu;
    const ShellController& controller = parts.controller;
    const ImVec2 at = placed_inside(ImVec2(menu.position.x, menu.position.y), pivot_of(menu.anchor),
                                    next_size_of(layer::menu), window_area());
    ImGui::SetNextWindowPos(at);
    ImGui::SetNextWindowContentSize(ImVec2(menu_width(controller.kiosk), 0.0f));
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushStyleColor(ImGuiCol_WindowBg, style.Colors[ImGuiCol_PopupBg]);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, style.PopupRounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, style.PopupBorderSize);
    ImGui::Begin(layer::menu, nullptr, floating_flags);
    ask_for_settling_frame(controller.wake);
    const std::optional<MenuEntry> chosen =
        context_menu_body(controller.menu_entries(), controller.kiosk, controller.settings.text, parts.fonts);
    area = Area::of_current_window();
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    return chosen;
}

// Whether this frame closes the menu: a press anywhere but over it, or Escape. The frame that
// opened it makes no such test, so its own click keeps it open.
bool menu_closes(MenuState& menu, const Area& area, const term::FrameInput& input) {
    if (menu.phase == MenuState::Phase::OpenedThisFrame) {
        menu.phase = MenuState::Phase::Open;
        return false;
    }
    // That press only closes the menu: what it landed on (an on-screen key, a button) is not
    // clicked by its release.
    const bool outside = input.any_pressed() && !pointer_inside(input, area);
    if (outside) toolkit::clear_active_item();
    return outside || key_pressed(input, term::Key::Escape);
}

}  // namespace

void draw_context_menu(const ContextMenuParts& parts, const term::FrameInput& input) {
    if (parts.menu.closed()) return;
    Area area;
    const std::optional<MenuEntry> chosen = menu_area(parts, area);
    const bool close = menu_closes(parts.menu, area, input);
    if (!chosen && !close) return;

    // Closed; the chosen entry acts. The login form gets back the focus the menu took, unless
    // the entry opened a dialog that types the keys now.
    parts.menu.phase = MenuState::Phase::Closed;
    if (chosen) act_on_menu_entry(parts.controller, parts.dialog, *chosen);
    return_focus_to_form(parts.controller, parts.dialog, parts.menu);
}

void act_on_menu_entry(ShellController& controller, Dialog& dialog, MenuEntry chosen) {
    switch (chosen) {
        case MenuEntry::Restart: controller.restart_local(); break;
        case MenuEntry::Reinitialize: controller.reconnect(state::Reconnecting{}); break;
        case MenuEntry::Logout: open_dialog(dialog, Dialog::logout_confirm()); break;
        case MenuEntry::Exit:
            if (controller.pin_guarding(GuardedAction::Exit)) {
                open_dialog(dialog, Dialog::pin_entry(PinPurpose::Exit));
            } else {
                controller.request_close();
            }
            break;
    }
}

}  // namespace quill::shell
