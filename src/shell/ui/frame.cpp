// The per-frame drawing step: banners, the kiosk status bar and keyboard, the central area,
// on-screen keys, the context menu, the trust question, the dialogs and the close request.

#include <imgui.h>

#include <cfloat>
#include <chrono>
#include <optional>

#include "shell/app/connect.hpp"
#include "shell/app/shell_controller.hpp"
#include "shell/host/window.hpp"
#include "shell/ui/frame.hpp"
#include "shell/ui/imgui_painter.hpp"
#include "shell/ui/interface_state.hpp"
#include "shell/ui/keyboard_panel.hpp"
#include "shell/ui/kiosk_input.hpp"
#include "shell/ui/layers.hpp"
#include "shell/ui/dialogs.hpp"
#include "shell/ui/menu.hpp"
#include "shell/ui/login_screen.hpp"
#include "shell/ui/secret_edit_state.hpp"
#include "shell/ui/modal.hpp"
#include "shell/ui/screen_dump.hpp"
#include "shell/ui/session_view.hpp"
#include "shell/ui/widgets.hpp"
#include "shell/host/toolkit_internal.hpp"
#include "shell/host/toolkit_rest.hpp"

namespace quill::shell {

namespace {

constexpr ImGuiWindowFlags panel_flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
constexpr float status_bar_height = 52.0f;
constexpr float trust_column_width = 520.0f;

// The part of the window not yet taken by a panel.
struct Free {
    ImVec2 min;
    ImVec2 max;
};

// A panel that sizes itself to its content draws from last frame's size; a change of it needs
// one more frame to settle.
void settle(WindowContext& window, const char* key, float height) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID id = ImGui::GetID(key);
    if (storage->GetFloat(id, -1.0f) != height) {
        storage->SetFloat(id, height);
        window.request_repaint_after(std::chrono::milliseconds(0));
    }
}

// The terminal cell, measured once on the first frame.
void measure_cell_size(TerminalLook& look, const Fonts& fonts) {
    if (look.cell_size.width != 0 || look.cell_size.height != 0) return;
    look.cell_size = look.terminal_font != nullptr ? measure_cell(*look.terminal_font, fonts.terminal_row_height())
                                                   : measure_cell(*ImGui::GetFont(), ImGui::GetFontSize());
}

bool banner_visible(const ScreenState& shown, const Banner& banner) {
    return !in_login_states(shown) || banner.on_login_screen;
}

// One row: the close button, then the text. Reports a click on the button.
bool banner_row(const Banner& banner) {
    const bool close = ImGui::Button("×");
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, rgb(255, 220, 140));
    ImGui::TextUnformatted(banner.text.c_str());
    ImGui::PopStyleColor();
    return close;
}

// The visible banners in list order; the index in the full list of the one closed, if any.
std::optional<std::size_t> banner_list(const std::vector<Banner>& banners, const ScreenState& shown) {
    std::optional<std::size_t> closed;
    for (std::size_t i = 0; i < banners.size(); ++i) {
        if (!banner_visible(shown, banners[i])) continue;
        ImGui::PushID(static_cast<int>(i));
        if (banner_row(banners[i])) closed = i;
        ImGui::PopID();
    }
    return closed;
}

void banner_panel(std::vector<Banner>& banners, const ScreenState& shown, WindowContext& window, Free& free) {
    bool any = false;
    for (const auto& b : banners) any = any || banner_visible(shown, b);
    if (!any) return;
    const float width = free.max.x - free.min.x;
    ImGui::SetNextWindowPos(free.min);
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 20.0f), ImVec2(width, FLT_MAX));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, rgb(90, 60, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0f, 4.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin(layer::banners, nullptr, panel_flags | ImGuiWindowFlags_AlwaysAutoResize);
    const std::optional<std::size_t> closed = banner_list(banners, shown);
    const float height = ImGui::GetWindowHeight();
    ImGui::End();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    free.min.y += height;
    settle(window, "quill_banners_height", height);
    if (closed) banners.erase(banners.begin() + static_cast<std::ptrdiff_t>(*closed));
}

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
ImVec2 status_bar_layout(StatusBar& bar, KioskInput& kiosk, Free& free) {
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
                     Free& free) {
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
    settle(window, "quill_keyboard_height", height);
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

// The login form in the login states, the session view in every other.
void central_panel(ShellController& controller, InterfaceState& ui, WindowContext& window,
                   const term::FrameInput& input) {
    const ScreenState& shown = controller.state;
    if (in_login_states(shown)) {
        // A dialog or the trust question above the form takes the keys instead of it.
        const bool modal_up = ui.dialog.open() || controller.pending_question.has_value();
        login_screen(controller, ui.fonts, ui.show_unsafe_warning, window, input, modal_up);
    } else {
        session_view(SessionViewParts{controller, ui.terminal, ui.fonts, ui.dialog, ui.menu}, window, input);
    }
}

void central_area(ShellController& controller, InterfaceState& ui, WindowContext& window, const term::FrameInput& input,
                  const Free& free) {
    ImGui::SetNextWindowPos(free.min);
    ImGui::SetNextWindowSize(ImVec2(free.max.x - free.min.x, free.max.y - free.min.y));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imvec4(ui.terminal.default_bg));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin(layer::central, nullptr,
                 panel_flags | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    central_panel(controller, ui, window, input);
    ImGui::End();
}

void open_menu_on_right_click(MenuState& menu, const Dialog& dialog, const ShellController& controller,
                              const term::FrameInput& input) {
    if (dialog.open() || controller.pending_question || !input.pressed[2] || !input.pointer) return;
    const bool wanted = controller.settings.menu.open_on == config::MenuTrigger::RightClick || input.shift_held;
    if (!wanted || controller.menu_entries().empty()) return;
    menu = MenuState{*input.pointer, left_top, MenuState::Phase::OpenedThisFrame};
}

enum class TrustAnswer { None, Trust, Refuse };

TrustAnswer trust_buttons(const config::Text& text) {
    TrustAnswer answer = TrustAnswer::None;
    if (ImGui::Button(text.trust.c_str())) answer = TrustAnswer::Trust;
    ImGui::SameLine();
    if (ImGui::Button(text.cancel.c_str())) answer = TrustAnswer::Refuse;
    return answer;
}

TrustAnswer trust_dialog_body(const config::Text& text, const Fonts& fonts, const std::string& body, float column) {
    {
        FontScope heading(fonts.ui(20));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + column);
        ImGui::TextUnformatted(text.host_key_title.c_str());
        ImGui::PopTextWrapPos();
    }
    add_space(4);
    {
        FontScope mono(fonts.mono(14));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + column);
        ImGui::TextUnformatted(body.c_str());
        ImGui::PopTextWrapPos();
    }
    add_space(8);
    return trust_buttons(text);
}

// The question above everything else, centred on the window; the keyboard lies inert below its
// backdrop, so a press anywhere but on the question refuses the key. Whether it was drawn.
bool trust_modal(ShellController& controller, const Fonts& fonts, const term::FrameInput& input) {
    if (!controller.pending_question) return false;
    const config::Text& text = controller.settings.text;
    // A question during a login from the form is about the server just typed.
    const std::string server =
        connecting_server(controller, std::holds_alternative<state::Connecting>(controller.state));
    const std::string body = config::fill_template(
        text.host_key_body, {{"server", server}, {"fingerprint", controller.pending_question->fingerprint}});
    const float column = begin_modal(ModalPlace{layer::trust, layer::trust_backdrop, trust_column_width, window_area()},
                                     controller.wake);
    TrustAnswer answer = trust_dialog_body(text, fonts, body, column);
    const ModalShown shown = end_modal();
    if (answer == TrustAnswer::None && modal_close_request(input, shown)) answer = TrustAnswer::Refuse;
    if (answer == TrustAnswer::None) return true;
    controller.answer_trust_question(answer == TrustAnswer::Trust);
    return true;
}

// The frame's input as a dialog below the trust question sees it: the question, on top, took
// every press, key and typed character, so the dialog stays as it was.
term::FrameInput below_question(const term::FrameInput& input) {
    term::FrameInput seen;
    seen.pointer = input.pointer;
    seen.interaction = input.interaction;
    seen.touch_active = input.touch_active;
    seen.shift_held = input.shift_held;
    return seen;
}

// The frame's input as the layers below the on-screen keyboard see it: a press on the keyboard
// is the keyboard's, not a press on a dialog's backdrop.
term::FrameInput below_keyboard(const term::FrameInput& input) {
    const std::optional<Area> keys = layer_area(layer::keyboard);
    if (!keys || !input.any_pressed() || !pointer_inside(input, *keys)) return input;
    term::FrameInput seen = input;
    seen.pressed = {};
    return seen;
}

// The kiosk's status bar and its keyboard, docked below the central area or floating over it;
// the keys tapped and the menu asked for are left in `kiosk`.
void kiosk_panels(ShellController& controller, InterfaceState& ui, WindowContext& window, KioskInput& kiosk,
                  Free& free) {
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

}  // namespace

void draw_frame(ShellController& controller, InterfaceState& ui, WindowContext& window, const term::FrameInput& input) {
    KioskInput kiosk_input;
    const bool close_asked = controller.close_requested;  // the logic step has asked the window already
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    Free free{viewport->WorkPos,
              ImVec2(viewport->WorkPos.x + viewport->WorkSize.x, viewport->WorkPos.y + viewport->WorkSize.y)};
    measure_cell_size(ui.terminal, ui.fonts);

    // The panels around the central area take their room first, top and bottom.
    banner_panel(ui.banners, controller.state, window, free);
    if (ui.keyboard) kiosk_panels(controller, ui, window, kiosk_input, free);
    if (kiosk_input.menu_request && !controller.menu_entries().empty()) {
        ui.menu = MenuState{kiosk_input.menu_request->position, kiosk_input.menu_request->anchor,
                            MenuState::Phase::OpenedThisFrame};
    }
    central_area(controller, ui, window, input, free);

    // The on-screen keys once the form has been drawn, then what floats above everything.
    for (const OnScreenKey& key : kiosk_input.keys) route_screen_key(controller, ui.dialog, ui.menu, key);
    open_menu_on_right_click(ui.menu, ui.dialog, controller, input);
    if (!ui.menu.closed()) draw_context_menu(ContextMenuParts{ui.menu, ui.dialog, controller, ui.fonts}, input);
    // Only the topmost modal takes the frame's presses and keys.
    const bool question_shown = trust_modal(controller, ui.fonts, input);
    if (ui.dialog.open()) {
        draw_dialog(DialogParts{ui.dialog, ui.menu, controller, ui.fonts},
                    question_shown ? below_question(input) : below_keyboard(input));
    }
    // Close, when a button or dialog of this frame asked for it.
    if (controller.close_requested && !close_asked) window.close();

    stack_layers(controller.state);
    // A dialog, menu or card whose content changed this frame (a new line, a longer text) is
    // drawn at its old size: the next frame, laid out anew, is shown instead.
    if (ToolkitRest::window_outgrown()) window.discard_frame();
    // A masked field no longer edited leaves nothing of its text in the toolkit.
    if (!std::holds_alternative<state::LoginScreen>(controller.state)) forget_secret_edit_state();
    wipe_secret_edit_state();
    dump_screen_for_tests(controller);
}

}  // namespace quill::shell
