#include "shell/ui/session_view.hpp"

#include <imgui.h>

#include "shell/host/fonts.hpp"
#include "shell/app/shell_controller.hpp"
#include "shell/ui/interface_state.hpp"
#include "shell/ui/cards.hpp"
#include "shell/ui/imgui_painter.hpp"
#include "term/input/terminal_input.hpp"
#include "term/view/fit.hpp"
#include "term/view/paint.hpp"
#include "shell/host/toolkit_internal.hpp"

namespace quill::shell {

bool input_gate_open(const ShellController& controller, const Dialog& dialog, const MenuState& menu) {
    return std::holds_alternative<state::Running>(controller.state) && !dialog.open() && !controller.pending_question &&
           menu.closed();
}

namespace {

term::Rgba rgba_of(config::Color c) { return term::Rgba{c.r, c.g, c.b, c.a}; }

// The frame's input as the terminal sees it: whether something floats above the terminal under
// the pointer is known only here, from the toolkit's topmost window under it.
term::FrameInput terminal_input(const term::FrameInput& input) {
    term::FrameInput seen = input;
    seen.pointer_over_layer = toolkit::pointer_over_other_window();
    return seen;
}

// Whether a secondary press this frame opens the context menu instead of reaching the program.
bool secondary_opens_menu(const config::Config& settings, const term::FrameInput& input) {
    return settings.menu.open_on == config::MenuTrigger::RightClick || input.shift_held;
}

}  // namespace

void session_view(const SessionViewParts& parts, WindowContext& window, const term::FrameInput& input) {
    ShellController& controller = parts.controller;
    const TerminalLook& look = parts.look;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 max(min.x + avail.x, min.y + avail.y);
    const term::Rect area{min.x, min.y, max.x, max.y};
    const term::CellSize cell = look.cell_size;
    // Fit: the session hears of a size only when the cell counts change.
    if (auto size = term::fit_screen_to_area(controller.screen, cell, area)) controller.resize_grid(*size);
    // Paint, into the area claimed whole.
    ImGui::Dummy(avail);
    {
        const ImFont& font = look.terminal_font != nullptr ? *look.terminal_font : *ImGui::GetFont();
        ImGuiPainter painter(*ImGui::GetWindowDrawList(), font, parts.fonts.terminal_rest());
        term::paint_screen(painter, controller.screen, area, cell, rgba_of(look.default_fg), rgba_of(look.default_bg));
        painter.finish();
    }
    // Input: keys before mouse, one write per frame, only through the open gate.
    const bool open = input_gate_open(controller, parts.dialog, parts.menu);
    const term::InputGate gate = open ? term::InputGate::Open : term::InputGate::Closed;
    const std::string bytes =
        term::gather_terminal_input(gate, controller.mouse, controller.screen, terminal_input(input), area, cell,
                                    secondary_opens_menu(controller.settings, input));
    controller.send_input(bytes);
    // The overlay and the card of a state that is not Running.
    state_card(controller, parts.dialog, parts.fonts, window, min, max);
}

}  // namespace quill::shell
