#pragma once
// What an X11 error of the process does. Xlib's own handler prints the error and ends the
// process with status 1. SDL wakes its waiting window thread with an event sent to the window
// from another connection; when that event reaches the X server after the window was destroyed
// (a wake just before the window closes, on a loaded machine), the server answers with
// BadWindow, and a window closed by its user would end the program with status 1. That one
// error is harmless and dropped; every other error goes on to the handler that was in place.

namespace quill::shell {

// Installs the handler, once, before SDL opens its connections to the display.
void drop_late_wake_errors();

}  // namespace quill::shell
