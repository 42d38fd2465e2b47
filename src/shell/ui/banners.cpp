/*
 * Draws a strip of banner rows across the top of the free panel room and lets each row remove its
 * own banner. banner_panel first checks that the shown state has any visible banner, then places
 * an auto-resizing window at the room's top-left corner at the room's full width, lists the rows,
 * and reads the window's height before ending it. That height is taken off the free room and
 * passed to settle_panel_height.
 */
#include "shell/ui/banners.hpp"

#include <cfloat>
#include <optional>

#include "shell/host/window.hpp"
#include "shell/ui/layers.hpp"
#include "shell/ui/widgets.hpp"

namespace quill::shell {

namespace {

bool banner_visible(const ScreenState& shown, const Banner& banner) {
    // Outside the login states every banner shows; in them only those marked on_login_screen.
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
        // The full-list index keeps each row's "×" button ID distinct, though every row has the
        // same label.
        ImGui::PushID(static_cast<int>(i));
        if (banner_row(banners[i])) closed = i;
        ImGui::PopID();
    }
    return closed;
}

}  // namespace

void banner_panel(std::vector<Banner>& banners, const ScreenState& shown, WindowContext& window, PanelRoom& free) {
    bool any = false;
    for (const auto& b : banners) any = any || banner_visible(shown, b);
    // With nothing visible, no window is drawn and the room keeps its height.
    if (!any) return;
    const float width = free.max.x - free.min.x;
    ImGui::SetNextWindowPos(free.min);
    // Equal minimum and maximum widths fix the width; only the height follows the rows, at least
    // 20.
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
    settle_panel_height(window, "quill_banners_height", height);
    // Erasing after the window has ended keeps the indices used while drawing valid.
    if (closed) banners.erase(banners.begin() + static_cast<std::ptrdiff_t>(*closed));
}

}  // namespace quill::shell
