#pragma once
// The terminal's input of one frame: key bytes first, then mouse reports, for one write.

#include <string>

#include "term/input/frame_input.hpp"
#include "term/input/mouse_tracker.hpp"
#include "term/screen.hpp"
#include "term/view/geometry.hpp"

namespace quill::term {

// Whether the terminal may take input this frame. The shell decides it: the screen is
// running, the context menu is closed, no logout or PIN dialog is open and no server-key
// question is pending.
enum class InputGate : std::uint8_t { Closed, Open };

// With the gate open, the frame's key bytes followed by its mouse reports; the caller writes
// them to the session once, when a session is attached and the bytes are not empty. With the
// gate closed the tracker forgets everything (a held button ends without a release report) and
// nothing is gathered.
std::string gather_terminal_input(InputGate gate, MouseTracker& tracker, const TermScreen& screen,
                                  const FrameInput& input, Rect area, CellSize cell, bool secondary_opens_menu);

}  // namespace quill::term
