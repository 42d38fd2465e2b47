#include "shell/ui/modal.hpp"
#include "shell/host/toolkit_internal.hpp"

#include <imgui.h>

#include <algorithm>

namespace quill::shell {

namespace {

// The dim over the window while a modal asks its question: black at alpha 100.
const ImVec4 backdrop_colour(0, 0, 0, 100 / 255.0f);

// A modal's window: sized to its content, never moved or raised by a click, with a scroll bar
// only when the window is too short for it.
constexpr ImGuiWindowFlags modal_flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBringToFrontOnFocus;

// The backdrop over the whole window: dims it and takes the pointer from everything below.
void draw_backdrop(const char* id) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, backdrop_colour);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin(id, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

}  // namespace

float modal_column_width(float wanted, float window_width) {
    const float padding = ImGui::GetStyle().WindowPadding.x;
    return std::max(1.0f, std::min(wanted, window_width - 2 * modal_margin - 2 * padding));
}

float begin_modal(const ModalPlace& place, const std::function<void()>& wake) {
    draw_backdrop(place.backdrop_id);
    const Area window = window_area();
    const Area inside{window.left + modal_margin, window.top + modal_margin, window.right - modal_margin,
                      window.bottom - modal_margin};
    const float column = modal_column_width(place.column_width, window.right - window.left);
    // Centred in its room where it fits there, else kept inside the window.
    const ImVec2 size = next_size_of(place.id);
    const ImVec2 centre((place.room.left + place.room.right) * 0.5f, (place.room.top + place.room.bottom) * 0.5f);
    ImVec2 at = placed_inside(centre, ImVec2(0.5f, 0.5f), size, place.room);
    at = placed_inside(at, ImVec2(0, 0), size, inside);
    ImGui::SetNextWindowPos(at);
    ImGui::SetNextWindowContentSize(ImVec2(column, 0.0f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(inside.right - inside.left, inside.bottom - inside.top));
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushStyleColor(ImGuiCol_WindowBg, style.Colors[ImGuiCol_PopupBg]);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, style.PopupRounding);
    ImGui::Begin(place.id, nullptr, modal_flags);
    ask_for_settling_frame(wake);
    return column;
}

ModalShown end_modal() {
    ModalShown shown{Area::of_current_window(), ImGui::IsWindowAppearing() || toolkit::current_window_hidden()};
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    return shown;
}

bool modal_close_request(const term::FrameInput& input, const ModalShown& shown, const std::optional<Area>& exempt) {
    if (key_pressed(input, term::Key::Escape)) return true;
    // Its first frame has no settled rectangle to be outside of.
    if (shown.appearing || !input.any_pressed()) return false;
    return !pointer_inside(input, shown.area) && !(exempt && pointer_inside(input, *exempt));
}

}  // namespace quill::shell
