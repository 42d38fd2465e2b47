// The process's X11 error handler against a real X server.

#include <gtest/gtest.h>

#include <vector>

#include "shell/host/x11_errors.hpp"
#include "support/xvfb.hpp"

// After the test framework, whose names Xlib's macros would take.
#include <X11/Xproto.h>

namespace quill::shell {
namespace {

std::vector<unsigned char> handed_on;  // the request codes of the errors the earlier handler saw

int earlier_handler(Display*, XErrorEvent* error) {
    handed_on.push_back(error->request_code);
    return 0;
}

// An event sent to a window that is gone is dropped; any other error still reaches the handler
// that was in place, which by default ends the process.
TEST(X11Errors, AnEventSentToAGoneWindowIsDroppedAndOtherErrorsGoOn) {
    test::Xvfb xvfb(64, 64);
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    Display* dpy = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(dpy, nullptr);
    XSetErrorHandler(earlier_handler);
    drop_late_wake_errors();

    const Window gone = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 8, 8, 0, 0, 0);
    XDestroyWindow(dpy, gone);
    XEvent wake{};
    wake.xclient.type = ClientMessage;
    wake.xclient.window = gone;
    wake.xclient.format = 8;
    XSendEvent(dpy, gone, False, NoEventMask, &wake);
    XSync(dpy, False);
    EXPECT_TRUE(handed_on.empty());

    XMapWindow(dpy, gone);
    XSync(dpy, False);
    EXPECT_EQ(handed_on, std::vector<unsigned char>{X_MapWindow});
    XCloseDisplay(dpy);
}

}  // namespace
}  // namespace quill::shell
