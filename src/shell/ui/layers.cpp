#include "shell/ui/layers.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <variant>

#include "shell/shell_app.hpp"

namespace quill::shell {

namespace {

ImGuiWindow* drawn(const char* id) {
    ImGuiWindow* w = ImGui::FindWindowByName(id);
    return w != nullptr && w->Active ? w : nullptr;
}

}  // namespace

void stack_layers(const ShellApp& app) {
    const bool key_card = std::holds_alternative<state::HostKeyPrompt>(app.state);
    const bool dialog_up = drawn(layer::dialog_backdrop) != nullptr;
    const bool card_above_keyboard = key_card && !dialog_up;
    const std::array<const char*, 10> order = {
        layer::banners,
        layer::status_bar,
        card_above_keyboard ? nullptr : layer::card,
        layer::dialog_backdrop,
        layer::keyboard,
        card_above_keyboard ? layer::card : nullptr,
        layer::menu,
        layer::dialog,
        layer::trust_backdrop,
        layer::trust,
    };
    if (ImGuiWindow* central = ImGui::FindWindowByName(layer::central)) ImGui::BringWindowToDisplayBack(central);
    for (const char* id : order) {
        if (id == nullptr) continue;
        if (ImGuiWindow* w = drawn(id)) ImGui::BringWindowToDisplayFront(w);
    }
}

std::optional<Area> layer_area(const char* id) {
    const ImGuiWindow* w = drawn(id);
    if (w == nullptr) return std::nullopt;
    return Area{w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y};
}

Area dialog_room() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    Area room{viewport->Pos.x, viewport->Pos.y, viewport->Pos.x + viewport->Size.x,
              viewport->Pos.y + viewport->Size.y};
    if (const std::optional<Area> central = layer_area(layer::central)) room = *central;
    // A docked keyboard is a panel beside the central area; a floating one lies over it.
    const ImGuiWindow* keys = drawn(layer::keyboard);
    if (keys != nullptr && keys->Pos.y > room.top && keys->Pos.y < room.bottom) {
        room.bottom = keys->Pos.y;
    }
    return room;
}

}  // namespace quill::shell
