#pragma once
// Small pieces shared by the menu and the dialogs: areas that float above the window's content,
// and the questions they ask of a frame's input.

#include <imgui.h>

#include <functional>
#include <optional>
#include <variant>

#include "shell/ui/menu_state.hpp"
#include "term/input/frame_input.hpp"
#include "shell/host/toolkit_internal.hpp"

namespace quill::shell {

// A floating area sized to its content: no title, never moved, nothing remembered, and not
// raised by a click (the layers decide what lies above what).
inline constexpr ImGuiWindowFlags floating_flags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBringToFrontOnFocus;

// The toolkit lays a new floating area out in a hidden frame before it shows it, and places an
// area that reappears with its previous size; the window draws frames only on input, so the
// frame after that one is asked for here. Call it right after the area's Begin.
inline void ask_for_settling_frame(const std::function<void()>& wake) {
    const bool hidden = toolkit::current_window_hidden();
    if ((hidden || ImGui::IsWindowAppearing()) && wake) wake();
}

// The toolkit's pivot for the corner named by `anchor`.
inline ImVec2 pivot_of(Anchor anchor) {
    auto part = [](Align a) { return a == Align::Min ? 0.0f : a == Align::Center ? 0.5f : 1.0f; };
    return ImVec2(part(anchor.horizontal), part(anchor.vertical));
}

// A rectangle in window coordinates, edges included.
struct Area {
    float left = 0, top = 0, right = 0, bottom = 0;

    // The current toolkit window's rectangle.
    static Area of_current_window() {
        const ImVec2 pos = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetWindowSize();
        return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    }
    bool contains(term::Point p) const { return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom; }
};

// The pointer's position this frame: the latest pointer position, else where the last press or
// touch was.
inline std::optional<term::Point> pointer_of(const term::FrameInput& input) {
    if (input.pointer) return input.pointer;
    return input.interaction;
}

// The whole window as an area.
inline Area window_area() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    return {viewport->Pos.x, viewport->Pos.y, viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y};
}

// The top-left corner for an area of `size` whose `pivot` point is wanted at `at`, moved as
// little as needed to lie inside `bounds`; an area larger than `bounds` keeps its top or left
// edge on the bound's, where its beginning can be seen.
inline ImVec2 placed_inside(ImVec2 at, ImVec2 pivot, ImVec2 size, const Area& bounds) {
    auto axis = [](float wanted, float extent, float low, float high) {
        if (wanted + extent > high) wanted = high - extent;
        return wanted < low ? low : wanted;
    };
    return ImVec2(axis(at.x - pivot.x * size.x, size.x, bounds.left, bounds.right),
                  axis(at.y - pivot.y * size.y, size.y, bounds.top, bounds.bottom));
}

// The size the toolkit gives the named auto-sized area when it is drawn now, worked out from its
// content of the frame before; zero before its first frame (which the toolkit does not show).
inline ImVec2 next_size_of(const char* id) { return toolkit::next_auto_fit_size(id); }

// Whether the pointer is known and lies over `area`.
inline bool pointer_inside(const term::FrameInput& input, const Area& area) {
    const std::optional<term::Point> p = pointer_of(input);
    return p && area.contains(*p);
}

// Whether `key` was pressed this frame (auto-repeats included).
inline bool key_pressed(const term::FrameInput& input, term::Key key) {
    for (const term::InputEvent& event : input.events) {
        const auto* press = std::get_if<term::InputEvent::KeyPress>(&event.value);
        if (press && press->key == key) return true;
    }
    return false;
}

}  // namespace quill::shell
