#pragma once
// The context menu: the floating menu area of the entries the controller offers, its closing
// rules and what each entry does.

#include "shell/ui/dialog.hpp"
#include "shell/ui/menu_state.hpp"
#include "term/input/frame_input.hpp"

namespace quill::shell {

class Fonts;
class ShellController;

// What the menu reads and changes: its own state, the dialog an entry may open, the controller
// an entry acts on, and the faces.
struct ContextMenuParts {
    MenuState& menu;
    Dialog& dialog;
    ShellController& controller;
    const Fonts& fonts;
};

// Draws the open context menu, applies its closing rules and the chosen entry's action.
void draw_context_menu(const ContextMenuParts& parts, const term::FrameInput& input);

// What a chosen entry does: a local restart, a new login, or a dialog or the close request.
void act_on_menu_entry(ShellController& controller, Dialog& dialog, MenuEntry chosen);

}  // namespace quill::shell
