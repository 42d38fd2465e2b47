/*
 * Orders the frame's toolkit windows and measures where they lie. stack_layers sends the central
 * area to the back and raises the others in array order; layer_area turns a drawn window into an
 * Area; room_above_keyboard starts from the viewport or central area and ends it at the keyboard's
 * top.
 */
#include "shell/ui/layers.hpp"

#include <imgui.h>

#include <array>

#include "shell/host/toolkit_internal.hpp"

namespace quill::shell {

void stack_layers() {
    static constexpr std::array<const char*, 9> order = {
        layer::banners,  layer::status_bar, layer::card,         layer::dialog_backdrop, layer::keyboard,
        layer::menu,     layer::dialog,     layer::trust_backdrop, layer::trust,
    };
    toolkit::send_to_back(layer::central);
    // Each raise lands in front of those before it, so the array runs back to front.
    for (const char* id : order) toolkit::bring_to_front_if_drawn(id);
}

std::optional<Area> layer_area(const char* id) {
    const std::optional<toolkit::WindowBox> w = toolkit::drawn_window(id);
    if (!w) return std::nullopt;
    return Area{w->pos.x, w->pos.y, w->pos.x + w->size.x, w->pos.y + w->size.y};
}

Area room_above_keyboard() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    Area room{viewport->Pos.x, viewport->Pos.y, viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y};
    if (const std::optional<Area> central = layer_area(layer::central)) room = *central;
    // A docked keyboard is a panel beside the central area; a floating one lies over it.
    const std::optional<toolkit::WindowBox> keys = toolkit::drawn_window(layer::keyboard);
    // Only a keyboard top strictly inside the room shortens it: with the room 0 to 800 and the
    // keyboard at 500, the bottom becomes 500; a keyboard at or below 800 leaves the room
    // unchanged.
    if (keys && keys->pos.y > room.top && keys->pos.y < room.bottom) {
        room.bottom = keys->pos.y;
    }
    return room;
}

}  // namespace quill::shell
