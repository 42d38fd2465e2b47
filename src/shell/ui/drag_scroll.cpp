#include "shell/ui/drag_scroll.hpp"

#include <imgui.h>

#include "shell/host/toolkit_internal.hpp"

namespace quill::shell {

namespace {

enum class Drag : int { None = 0, Pressed = 1, Scrolling = 2 };

}  // namespace

void scroll_by_drag() {
    const ImGuiIO& io = ImGui::GetIO();
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID("quill_drag_scroll");
    auto drag = static_cast<Drag>(storage->GetInt(key, 0));
    if (!io.MouseDown[0]) {
        drag = Drag::None;
    } else if (io.MouseClicked[0]) {
        // The press is this window's unless a window above it took it, or a text field did.
        const bool here = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows |
                                                 ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
        const bool on_text = toolkit::active_item() != 0 && toolkit::active_item() == toolkit::text_edit_owner();
        drag = here && !on_text ? Drag::Pressed : Drag::None;
    } else if (drag == Drag::Pressed && ImGui::IsMouseDragging(0)) {
        drag = Drag::Scrolling;
        toolkit::clear_active_item();  // what the finger came down on is not clicked by its lifting
    }
    if (drag == Drag::Scrolling && io.MouseDelta.y != 0.0f) ImGui::SetScrollY(ImGui::GetScrollY() - io.MouseDelta.y);
    storage->SetInt(key, static_cast<int>(drag));
}

}  // namespace quill::shell
