/*
 * Keeps the pointer position in points and the three main buttons as the frame's SDL events leave
 * them, and writes both into the toolkit's IO in apply().
 */
#include "shell/host/toolkit_pointer.hpp"

#include <algorithm>
#include <cfloat>

namespace quill::shell {

namespace {

// The toolkit's button number for SDL's: 0 primary, 1 secondary, 2 middle.
std::optional<int> toolkit_button(Uint8 sdl_button) {
    // Other buttons map to nothing, so their events move the pointer but change no button.
    switch (sdl_button) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        default: return std::nullopt;
    }
}

}  // namespace

bool ToolkitPointer::given_here(const SDL_Event& event) {
    return event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP;
}

void ToolkitPointer::see(const SDL_Event& event) {
    switch (event.type) {
        case SDL_MOUSEMOTION:
            // For example, x = 100 with points_per_unit = 0.5 gives 50.
            at_ = ImVec2(static_cast<float>(event.motion.x) * points_per_unit_,
                         static_cast<float>(event.motion.y) * points_per_unit_);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            at_ = ImVec2(static_cast<float>(event.button.x) * points_per_unit_,
                         static_cast<float>(event.button.y) * points_per_unit_);
            if (auto b = toolkit_button(event.button.button)) down_[*b] = event.type == SDL_MOUSEBUTTONDOWN;
            break;
        case SDL_WINDOWEVENT:
            // Gone, unless a held button still drags it.
            if (event.window.event == SDL_WINDOWEVENT_LEAVE && std::ranges::none_of(down_, [](bool d) { return d; })) {
                at_.reset();
            }
            break;
        default: break;
    }
}

void ToolkitPointer::apply() const {
    ImGuiIO& io = ImGui::GetIO();
    // Buttons are written in every case. A position that the platform layer set to -FLT_MAX stays
    // unknown; otherwise a pointer that left the window also becomes -FLT_MAX.
    for (std::size_t b = 0; b < down_.size(); ++b) io.MouseDown[b] = down_[b];
    if (io.MousePos.x == -FLT_MAX) return;
    io.MousePos = at_.value_or(ImVec2(-FLT_MAX, -FLT_MAX));
}

}  // namespace quill::shell
