#pragma once
// Scrolling by dragging: a finger on a touch screen has no wheel, and a scroll bar thin enough
// for a pointer is too thin for it. A press on the current window that then moves scrolls the
// window with the finger; the press clicks nothing once it has moved that far (a button or
// checkbox it began on is let go), and a press on a text field keeps the toolkit's own dragging,
// which selects text.

namespace quill::shell {

// Call once a frame, between the window's Begin and End, after its items.
void scroll_by_drag();

}  // namespace quill::shell
