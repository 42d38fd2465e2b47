#pragma once
// What the panels around the central area share: the part of the window no panel has taken yet,
// the flags of a fixed panel, and the settling of a panel that sizes itself to its content.

#include <imgui.h>

namespace quill::shell {

class WindowContext;

inline constexpr ImGuiWindowFlags panel_flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                                ImGuiWindowFlags_NoSavedSettings |
                                                ImGuiWindowFlags_NoBringToFrontOnFocus;

// The part of the window not yet taken by a panel; each panel takes its room from one side.
struct PanelRoom {
    ImVec2 min;
    ImVec2 max;
};

// A panel that sizes itself to its content draws from last frame's size; a change of its
// `height` (remembered under `key`) asks for one more frame, so that it settles.
void settle_panel_height(WindowContext& window, const char* key, float height);

}  // namespace quill::shell
