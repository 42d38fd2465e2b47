/*
 * Remembers a self-sizing panel's height in the toolkit's state storage and asks for an immediate
 * repaint whenever it changes.
 */
#include "shell/ui/panel_room.hpp"

#include <chrono>

#include "shell/host/window.hpp"

namespace quill::shell {

void settle_panel_height(WindowContext& window, const char* key, float height) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID id = ImGui::GetID(key);
    // An unstored key reads as -1, so the first call repaints.
    if (storage->GetFloat(id, -1.0f) != height) {
        storage->SetFloat(id, height);
        window.request_repaint_after(std::chrono::milliseconds(0));
    }
}

}  // namespace quill::shell
