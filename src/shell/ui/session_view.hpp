#pragma once
// The session view: the central area's content in every state but the login ones. The terminal
// is fitted to the area and painted, the frame's keys and mouse go to the session in one write
// while the input gate is open, and in any state but Running the view is dimmed under a card
// that says what is happening.

#include "shell/ui/dialog.hpp"
#include "shell/ui/menu_state.hpp"
#include "term/input/frame_input.hpp"

namespace quill::shell {

class Fonts;
class ShellController;
class WindowContext;
struct TerminalLook;

// Whether the terminal takes keyboard and mouse input: Running, no dialog open, no trust
// question pending, the context menu closed.
bool input_gate_open(const ShellController& controller, const Dialog& dialog, const MenuState& menu);

// What the view reads and changes: the controller (screen, session, state), how the terminal
// is drawn, the faces, the dialog a card button may open, and the menu that closes the gate.
struct SessionViewParts {
    ShellController& controller;
    const TerminalLook& look;
    const Fonts& fonts;
    Dialog& dialog;
    const MenuState& menu;
};

// Draws into the current (central) area, which it fills.
void session_view(const SessionViewParts& parts, WindowContext& window, const term::FrameInput& input);

}  // namespace quill::shell
