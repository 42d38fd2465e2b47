// The per-frame drawing step: banners, the kiosk status bar and keyboard, the central area,
// on-screen keys, the context menu, the trust question, the dialogs and the close request.

#include <imgui.h>

#include <chrono>
#include <optional>

#include "shell/app/connect.hpp"
#include "shell/app/shell_controller.hpp"
#include "shell/host/window.hpp"
#include "shell/ui/banners.hpp"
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
#include "shell/ui/panel_room.hpp"
#include "shell/ui/screen_dump.hpp"
#include "shell/ui/session_view.hpp"
#include "shell/ui/status_bar.hpp"
#include "shell/ui/trust_question.hpp"
#include "shell/ui/widgets.hpp"
#include "shell/host/toolkit_rest.hpp"

namespace quill::shell {

namespace {

// The terminal cell, measured once on the first frame.
void measure_cell_size(TerminalLook& look, const Fonts& fonts) {
    if (look.cell_size.width != 0 || look.cell_size.height != 0) return;
    look.cell_size = look.terminal_font != nullptr ? measure_cell(*look.terminal_font, fonts.terminal_row_height())
                                                   : measure_cell(*ImGui::GetFont(), ImGui::GetFontSize());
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
                  const PanelRoom& free) {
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

// The frame's input as the layers below the on-screen keyboard see it: a press on the keyboard
// is the keyboard's, not a press on a dialog's backdrop.
term::FrameInput below_keyboard(const term::FrameInput& input) {
    const std::optional<Area> keys = layer_area(layer::keyboard);
    if (!keys || !input.any_pressed() || !pointer_inside(input, *keys)) return input;
    term::FrameInput seen = input;
    seen.pressed = {};
    return seen;
}

}  // namespace

void draw_frame(ShellController& controller, InterfaceState& ui, WindowContext& window, const term::FrameInput& input) {
    KioskInput kiosk_input;
    const bool close_asked = controller.close_requested;  // the logic step has asked the window already
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    PanelRoom free{viewport->WorkPos,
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

    stack_layers();
    // A dialog, menu or card whose content changed this frame (a new line, a longer text) is
    // drawn at its old size: the next frame, laid out anew, is shown instead.
    if (ToolkitRest::window_outgrown()) window.discard_frame();
    // A masked field no longer edited leaves nothing of its text in the toolkit.
    if (!std::holds_alternative<state::LoginScreen>(controller.state)) forget_secret_edit_state();
    wipe_secret_edit_state();
    dump_screen_for_tests(controller);
}

}  // namespace quill::shell
