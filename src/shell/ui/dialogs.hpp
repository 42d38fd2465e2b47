#pragma once
// The logout confirmation and the kiosk PIN entry: one modal dialog at a time, its PIN pad and
// what a frame of it decides.

#include "shell/ui/dialog.hpp"
#include "shell/ui/menu_state.hpp"
#include "term/input/frame_input.hpp"

namespace quill::shell {

class Fonts;
class ShellController;

// What the dialog reads and changes: the dialog itself, the menu (which decides with it whether
// the form takes the keys again), the controller its result acts on, and the faces.
struct DialogParts {
    Dialog& dialog;
    const MenuState& menu;
    ShellController& controller;
    const Fonts& fonts;
};

// Draws the open logout or PIN dialog and applies its result.
void draw_dialog(const DialogParts& parts, const term::FrameInput& input);

}  // namespace quill::shell
