#pragma once
// ToolkitPointer: the toolkit's pointer and buttons, taken from the window's own events. The
// toolkit's platform layer would read the buttons from SDL's state as it stands when the frame
// starts, which may be several presses and releases past what this frame's events hold, and the
// pointer as the desktop's position less the window's, which goes stale when the window is moved
// with no window manager to report it. Fed the frame's events, it gives the toolkit the buttons
// and the pointer as the last of them left them (the event pump keeps one button change a frame,
// so each press and release is seen where it happened).

#include <SDL.h>
#include <imgui.h>

#include <array>
#include <optional>

namespace quill::shell {

class ToolkitPointer {
public:
    // Positions in points: the window system's positions times `points_per_unit`.
    explicit ToolkitPointer(float points_per_unit = 1) : points_per_unit_(points_per_unit) {}

    // One event of the frame, in order.
    void see(const SDL_Event& event);
    // After the platform layer's NewFrame and before the toolkit's: the toolkit's pointer and
    // buttons become the events' ones. Where the platform layer found the window without the
    // pointer (neither hovered nor focused), the position stays unknown.
    void apply() const;

    // Whether the toolkit's platform layer must not see `event`: the buttons are given here.
    static bool given_here(const SDL_Event& event);

private:
    std::optional<ImVec2> at_;
    std::array<bool, 3> down_{};
    float points_per_unit_;
};

}  // namespace quill::shell
