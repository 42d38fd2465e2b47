#pragma once
// The interface's drawing of one frame: banners, the kiosk status bar and keyboard, the central
// area, on-screen keys, the context menu, the trust question, the dialogs and the close request,
// stacked in their order. It reads the controller and changes it through its operations.

#include "term/input/frame_input.hpp"

namespace quill::shell {

class ShellController;
class WindowContext;
struct InterfaceState;

void draw_frame(ShellController& controller, InterfaceState& ui, WindowContext& window, const term::FrameInput& input);

}  // namespace quill::shell
