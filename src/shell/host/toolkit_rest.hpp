#pragma once
// Whether the toolkit is at rest after a frame. Dear ImGui works input and requests out over the
// frames after them: a click is reported a frame after its events, a focus request is resolved a
// frame later, a window that sizes itself is hidden on its first frame while it measures, a
// window placed or sized from last frame's content moves or grows once more, a scroll request
// and the dimming behind a modal land later. Until they have, the next frame would draw
// differently with no new input, so the window loop draws on.

#include <imgui.h>

#include <vector>

namespace quill::shell {

class ToolkitRest {
public:
    // After the frame's Render, with the current context: whether the toolkit still has work
    // of its own for the next frame. Notes the windows' places for the next call.
    bool settling();

    // Whether a window of this frame was left out while it measured itself: such a frame
    // shows less than the next one will.
    static bool window_hidden_to_measure();

    // Whether a window that sizes itself to its content was drawn at the size of the content it
    // had before (a dialog that gained a line): such a frame shows it cut off, or with room to
    // spare, until the next one.
    static bool window_outgrown();

    // Whether the toolkit is still moving the keyboard focus (a Tab, a focus request) to the
    // item it goes to; false without a current context.
    static bool focus_moving();

private:
    struct Placed {
        ImGuiID id;
        float x, y, width, height;
        bool operator==(const Placed&) const = default;
    };
    std::vector<Placed> placed_;
};

}  // namespace quill::shell
