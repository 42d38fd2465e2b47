/*
 * Drops BadWindow errors that answer a SendEvent request and hands every other X error to the
 * handler that was installed before.
 */
#include "shell/host/x11_errors.hpp"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace quill::shell {

namespace {

XErrorHandler previous_handler = nullptr;

int on_x11_error(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
    return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

}  // namespace

void drop_late_wake_errors() {
    // A repeat call stops here, so on_x11_error never records itself as its own previous handler.
    if (previous_handler != nullptr) return;
    previous_handler = XSetErrorHandler(on_x11_error);
}

}  // namespace quill::shell
