#pragma once
// Mouse reporting: the frame's pointer, buttons, wheel and touch as the reports the program has
// asked for with its mouse modes, remembered from frame to frame in a MouseTracker.

#include <string>

#include "term/input/frame_input.hpp"
#include "term/input/mouse_tracker.hpp"
#include "term/screen.hpp"
#include "term/view/geometry.hpp"

namespace quill::term {

// A finger that has moved less than this from where it pressed stays on the pressed cell.
inline constexpr float touch_slop = 20.0f;
// Wheel reports made in one frame at most; the rest of that frame's distance is dropped.
inline constexpr int max_wheel_reports = 3;

// `area` is the terminal's view area and `cell` the measured cell. `secondary_opens_menu` tells
// that a secondary press this frame opens the context menu instead (the caller decides it from
// the menu's trigger setting and Shift); such a press is not reported.
std::string gather_mouse_reports(MouseTracker& tracker, const TermScreen& screen, const FrameInput& input, Rect area,
                                 CellSize cell, bool secondary_opens_menu);

}  // namespace quill::term
