/*
 * Joins a frame's key bytes and mouse reports into one string, keys first; a closed gate resets
 * the mouse tracker and gathers nothing.
 */
#include "term/input/terminal_input.hpp"

#include "term/input/keys.hpp"
#include "term/input/mouse_reports.hpp"

namespace quill::term {

std::string gather_terminal_input(InputGate gate, MouseTracker& tracker, const TermScreen& screen,
                                  const FrameInput& input, Rect area, CellSize cell, bool secondary_opens_menu) {
  if (gate == InputGate::Closed) {
    tracker.reset();
    return {};
  }
  // Key modes are read from the screen every frame, so the program's latest mode changes apply.
  std::string bytes = gather_key_input(input, key_modes(screen));
  bytes += gather_mouse_reports(tracker, screen, input, area, cell, secondary_opens_menu);
  return bytes;
}

}  // namespace quill::term
