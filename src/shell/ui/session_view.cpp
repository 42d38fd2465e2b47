#include "shell/ui/session_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "shell/shell_app.hpp"
#include "shell/ui/cards.hpp"

namespace quill::shell {

bool input_gate_open(const ShellApp& app) {
    return std::holds_alternative<state::Running>(app.state) && !app.dialog.open() && !app.pending_question &&
           app.menu.closed();
}

namespace {

// The frame's input as the terminal sees it: whether something floats above the terminal under
// the pointer is known only here, from the toolkit's topmost window under it.
term::FrameInput terminal_input(const term::FrameInput& input) {
    term::FrameInput seen = input;
    const ImGuiWindow* hovered = GImGui->HoveredWindow;
    const ImGuiWindow* here = ImGui::GetCurrentWindow()->RootWindow;
    seen.pointer_over_layer = hovered != nullptr && hovered->RootWindow != here;
    return seen;
}

}  // namespace

void session_view(ShellApp& app, WindowContext& window, const term::FrameInput& input) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 max(min.x + avail.x, min.y + avail.y);
    // 1. Fit, 2. paint: the area is claimed whole.
    ImGui::Dummy(avail);
    // 3. Input, only through the open gate.
    if (input_gate_open(app)) {
        const term::FrameInput seen = terminal_input(input);
        (void)seen;
    } else {
        app.mouse.reset();
    }
    // 4. Overlay and card.
    state_card(app, window, min, max);
}

}  // namespace quill::shell
