#include "shell/ui/session_view.hpp"

#include <imgui.h>

#include "shell/shell_app.hpp"
#include "shell/ui/cards.hpp"
#include "shell/ui/imgui_painter.hpp"
#include "term/input/terminal_input.hpp"
#include "term/view/fit.hpp"
#include "term/view/paint.hpp"
#include "shell/toolkit_internal.hpp"

namespace quill::shell {

bool input_gate_open(const ShellApp& app) {
    return std::holds_alternative<state::Running>(app.state) && !app.dialog.open() && !app.pending_question &&
           app.menu.closed();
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
bool secondary_opens_menu(const ShellApp& app, const term::FrameInput& input) {
    return app.config.menu.open_on == config::MenuTrigger::RightClick || input.shift_held;
}

}  // namespace

void session_view(ShellApp& app, WindowContext& window, const term::FrameInput& input) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 max(min.x + avail.x, min.y + avail.y);
    const term::Rect area{min.x, min.y, max.x, max.y};
    const term::CellSize cell{app.cell_size.width, app.cell_size.height};
    // Fit: the session hears of a size only when the cell counts change.
    if (auto size = term::fit_screen_to_area(app.screen, cell, area); size && app.session && app.session->input) {
        app.session->input->resize(size->cols, size->rows);
    }
    // Paint, into the area claimed whole.
    ImGui::Dummy(avail);
    {
        const ImFont& font = app.terminal_font != nullptr ? *app.terminal_font : *ImGui::GetFont();
        ImGuiPainter painter(*ImGui::GetWindowDrawList(), font, app.fonts.terminal_rest());
        term::paint_screen(painter, app.screen, area, cell, rgba_of(app.default_fg), rgba_of(app.default_bg));
        painter.finish();
    }
    // Input: keys before mouse, one write per frame, only through the open gate.
    const term::InputGate gate = input_gate_open(app) ? term::InputGate::Open : term::InputGate::Closed;
    const std::string bytes = term::gather_terminal_input(gate, app.mouse, app.screen, terminal_input(input), area,
                                                          cell, secondary_opens_menu(app, input));
    if (!bytes.empty() && app.session && app.session->input) app.session->input->write_text(bytes);
    // Overlay and card.
    state_card(app, window, min, max);
}

}  // namespace quill::shell
