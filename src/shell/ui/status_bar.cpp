#include "shell/ui/status_bar.hpp"

#include <cfloat>
#include <chrono>

#include "shell/app/shell_controller.hpp"
#include "shell/host/toolkit_internal.hpp"
#include "shell/host/window.hpp"
#include "shell/ui/interface_state.hpp"
#include "shell/ui/keyboard_panel.hpp"
#include "shell/ui/layers.hpp"
#include "shell/ui/login_screen.hpp"
#include "shell/ui/widgets.hpp"

namespace quill::shell {

namespace {

constexpr float status_bar_height = 52.0f;

// A button drawn selected while `selected`.
bool selectable_button(const char* label, bool selected) {
    if (selected) {
        ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    }
    const bool clicked = ImGui::Button(label);
    if (selected) ImGui::PopStyleColor(2);
    return clicked;
}

// Shows or hides the keyboard; reports whether it was tapped.
bool keyboard_toggle_button(OnScreenKeyboard& keyboard, const std::string& label) {
    // Right to left: the button ends at the bar's right edge.
    ImGui::SameLine();
    ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - button_width(label));
    if (!selectable_button(label.c_str(), keyboard.visible)) return false;
    keyboard.visible = !keyboard.visible;
    return true;
}

// What the status bar draws with, and whether its keyboard button was tapped.
struct StatusBar {
    OnScreenKeyboard& keyboard;
    const config::Text& text;
    const Fonts& fonts;
    bool keyboard_toggled = false;
};

void kiosk_status_bar(StatusBar& bar, KioskInput& kiosk) {
    FontScope font(bar.fonts.ui(18));
    // One row, its items centred vertically in the bar.
    ImGui::SetCursorPosY((status_bar_height - ImGui::GetFrameHeight()) * 0.5f);
    if (ImGui::Button(bar.text.kiosk_menu.c_str())) {
        const ImVec2 corner = ImGui::GetItemRectMin();
        kiosk.menu_request = MenuRequest{term::Point{corner.x, corner.y}, left_bottom};
    }
    bar.keyboard_toggled = keyboard_toggle_button(bar.keyboard, bar.text.kiosk_keyboard);
}

// The bar's top-left corner.
ImVec2 status_bar_layout(StatusBar& bar, KioskInput& kiosk, PanelRoom& free) {
    const ImVec2 pos(free.min.x, free.max.y - status_bar_height);
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(ImVec2(free.max.x - free.min.x, status_bar_height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin(layer::status_bar, nullptr, panel_flags);
    kiosk_status_bar(bar, kiosk);
    ImGui::End();
    ImGui::PopStyleVar();
    free.max.y = pos.y;
    return pos;
}

void docked_keyboard(OnScreenKeyboard& keyboard, const Fonts& fonts, WindowContext& window, KioskInput& kiosk,
                     PanelRoom& free) {
    const float width = free.max.x - free.min.x;
    ImGui::SetNextWindowPos(ImVec2(free.min.x, free.max.y), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 20.0f), ImVec2(width, FLT_MAX));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin(layer::keyboard, nullptr, panel_flags | ImGuiWindowFlags_AlwaysAutoResize);
    // The toolkit sizes a panel that (re)appears in a frame it does not show; the central area
    // gives up the keyboard's height from the first frame that has it, so the program hears of
    // one new size, not of a guess first.
    const bool sized = !toolkit::current_window_hidden();
    add_space(4);
    keyboard_panel(keyboard, kiosk.keys, fonts.ui(18));
    add_space(4);
    const float height = ImGui::GetWindowHeight();
    ImGui::End();
    ImGui::PopStyleVar();
    if (!sized) {
        window.request_repaint_after(std::chrono::milliseconds(0));
        return;
    }
    free.max.y -= height;
    settle_panel_height(window, "quill_keyboard_height", height);
}

void overlay_keyboard(OnScreenKeyboard& keyboard, const Fonts& fonts, KioskInput& kiosk, ImVec2 bar_corner,
                      float bar_width) {
    ImGui::SetNextWindowPos(bar_corner, ImGuiCond_Always, ImVec2(0.0f, 1.0f));
    ImGui::SetNextWindowContentSize(ImVec2(bar_width - 16.0f, 0.0f));
    // Opaque: the terminal's text must not show through the keys.
    ImVec4 fill = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg);
    fill.w = 1.0f;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
    ImGui::Begin(layer::keyboard, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    keyboard_panel(keyboard, kiosk.keys, fonts.ui(18));
    ImGui::End();
    ImGui::PopStyleColor();
}

}  // namespace

void kiosk_panels(ShellController& controller, InterfaceState& ui, WindowContext& window, KioskInput& kiosk,
                  PanelRoom& free) {
    OnScreenKeyboard& keyboard = *ui.keyboard;
    const float bar_width = free.max.x - free.min.x;
    StatusBar bar{keyboard, controller.settings.text, ui.fonts};
    const ImVec2 bar_corner = status_bar_layout(bar, kiosk, free);
    if (bar.keyboard_toggled) return_focus_to_form(controller, ui.dialog, ui.menu);
    if (!keyboard.visible) return;
    if (keyboard.mode == config::KeyboardMode::Shrink) {
        docked_keyboard(keyboard, ui.fonts, window, kiosk, free);
    } else {
        overlay_keyboard(keyboard, ui.fonts, kiosk, bar_corner, bar_width);
    }
}

}  // namespace quill::shell
