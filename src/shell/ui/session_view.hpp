#pragma once
// The session view: the central area's content in every state but the login ones. The terminal
// is fitted to the area and painted, the frame's keys and mouse go to the session in one write
// while the input gate is open, and in any state but Running the view is dimmed under a card
// that says what is happening.

#include "term/input/frame_input.hpp"

namespace quill::shell {

class ShellApp;
class WindowContext;

// Whether the terminal takes keyboard and mouse input: Running, no dialog open, no trust
// question pending, the context menu closed.
bool input_gate_open(const ShellApp& app);

// Draws into the current (central) area, which it fills.
void session_view(ShellApp& app, WindowContext& window, const term::FrameInput& input);

}  // namespace quill::shell
