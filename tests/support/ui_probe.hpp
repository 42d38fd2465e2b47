#pragma once
// Driving single pieces of the interface inside frames a test begins itself, and finding where
// a widget was drawn: by its toolkit id, probing the window it sits in with the pointer until
// the toolkit reports the widget hovered.

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "support/headless_ui.hpp"
#include "support/frame_inputs.hpp"
#include "term/input/frame_input.hpp"

namespace quill::test {

inline term::FrameInput hover_at(ImVec2 p) { return hover_at(p.x, p.y); }

// A click as the toolkit needs it: a hover frame, a press frame, a release frame.
inline void click_at(ImVec2 p, const std::function<void()>& draw, std::size_t button = 0) {
    term::FrameInput input = hover_at(p);
    draw_frame(input, draw);
    input.pressed[button] = true;
    draw_frame(input, draw);
    input.pressed[button] = false;
    input.released[button] = true;
    draw_frame(input, draw);
}

// One step of a widget's id path below its window: a pushed text or number, or the label.
using IdPart = std::variant<std::string_view, int>;

// The id the toolkit gives the widget at `path` inside the window named `window`.
inline ImGuiID widget_id(const char* window, const std::vector<IdPart>& path) {
    ImGuiID seed = ImHashStr(window);
    for (const IdPart& part : path) {
        if (const auto* text = std::get_if<std::string_view>(&part)) {
            seed = ImHashStr(text->data(), text->size(), seed);
        } else {
            const int n = std::get<int>(part);
            seed = ImHashData(&n, sizeof(n), seed);
        }
    }
    return seed;
}

// Where a widget was found: the first and last probe points that hovered it (so its size less
// up to two probe steps) and their middle.
struct FoundWidget {
    ImVec2 min, max;
    ImVec2 centre() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
};

// Every widget of the window named `window` that the pointer can hover, found by hovering the
// window on a grid of `step` points; empty when the window is not there.
inline std::map<ImGuiID, FoundWidget> locate_widgets(const char* window, const std::function<void()>& draw,
                                                     float step = 4.0f) {
    std::map<ImGuiID, FoundWidget> found;
    draw_frame({}, draw);
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    if (w == nullptr || !w->Active) return found;
    const ImVec2 pos = w->Pos;
    const ImVec2 size = w->Size;
    for (float y = pos.y + 1; y < pos.y + size.y; y += step) {
        for (float x = pos.x + 1; x < pos.x + size.x; x += step) {
            draw_frame(hover_at(ImVec2(x, y)), draw);
            const ImGuiID id = GImGui->HoveredId;
            if (id == 0) continue;
            auto [it, first] = found.try_emplace(id, FoundWidget{ImVec2(x, y), ImVec2(x, y)});
            if (!first) it->second.max = ImVec2(x, y);
        }
    }
    return found;
}

// The widget `id` in the window named `window`, as `locate_widgets` finds it; nothing when the
// window is not there or no point hovers the widget.
inline std::optional<FoundWidget> locate_widget(const char* window, ImGuiID id, const std::function<void()>& draw,
                                                float step = 4.0f) {
    const auto found = locate_widgets(window, draw, step);
    const auto it = found.find(id);
    if (it == found.end()) return std::nullopt;
    return it->second;
}

// The centre of the widget `id` in the window named `window`, as `locate_widget` finds it.
inline std::optional<ImVec2> find_widget(const char* window, ImGuiID id, const std::function<void()>& draw,
                                         float step = 4.0f) {
    if (auto found = locate_widget(window, id, draw, step)) return found->centre();
    return std::nullopt;
}

}  // namespace quill::test
