/*
 * Runs a private Xvfb server with one Xlib connection to it, and serves as the benchmarks' view of
 * that screen and their input to it. The constructor starts the server, connects, checks for
 * MIT-SHM and XTest and prepares the root; failure_ keeps the last problem found. Window lookups
 * poll the root's children. capture reuses one shared-memory image and rebuilds it only when the
 * size asked for changes, so each capture overwrites the pixels of the one before. Input goes
 * through XTest and is flushed at once, so the terminal gets it without waiting for a later
 * request.
 */
#include "support/display.hpp"

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace quill::bench {

// Only the low three bytes count, with the top byte ignored: 0x102030 against 0x0f2238 gives 1 + 2
// + 8 = 11.
int colour_distance(std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        d += std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff));
    return d;
}

VirtualDisplay::VirtualDisplay(ScreenSize size) : size_(size), xvfb_(size.width, size.height) {
    if (xvfb_.display().empty()) {
        failure_ = "Xvfb did not start";
        return;
    }
    dpy_ = XOpenDisplay(xvfb_.display().c_str());
    if (dpy_ == nullptr) {
        failure_ = "cannot connect to the virtual display";
        return;
    }
    // Windows come and go while we look; a request on one that has gone is not an error here.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (XShmQueryExtension(dpy_) == False) failure_ = "the display has no MIT-SHM";
    if (XTestQueryExtension(dpy_, &event_base, &error_base, &major, &minor) == False)
        failure_ = "the display has no XTest";
    prepare_root();
}

VirtualDisplay::~VirtualDisplay() {
    release_image();
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
}

void VirtualDisplay::prepare_root() {
    const Window root = DefaultRootWindow(dpy_);
    XSetWindowBackground(dpy_, root, BlackPixel(dpy_, DefaultScreen(dpy_)));
    XClearWindow(dpy_, root);
    // Replacing the whole RESOURCE_MANAGER property makes this line the only resource Xft clients
    // on this display read.
    const char resources[] = "Xft.dpi:\t96\n";
    XChangeProperty(dpy_, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources), static_cast<int>(std::strlen(resources)));
    // XSync waits until the server has applied the background and the property, so a terminal
    // started right after sees both.
    XSync(dpy_, False);
}

bool VirtualDisplay::wait_for_no_window(Clock::time_point deadline) {
    // A deadline of now makes wait_for_window look once and return at once, so each pass is a
    // single probe and the loop ends as soon as no large window is mapped.
    while (wait_for_window(Clock::now())) {
        // The deadline is checked only after a probe has found a window, so a display that is
        // already empty returns true at once.
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::optional<Window> VirtualDisplay::wait_for_window(Clock::time_point deadline) {
    while (true) {
        // XQueryTree lists only the root's direct children, the top-level windows, and it
        // overwrites root and parent with its answers.
        Window root = DefaultRootWindow(dpy_), parent = 0, *children = nullptr;
        unsigned int n = 0;
        std::optional<Window> best;
        long best_area = 0;
        if (XQueryTree(dpy_, root, &root, &parent, &children, &n) != 0) {
            for (unsigned int i = 0; i < n; ++i) {
                XWindowAttributes a{};
                // Windows that have gone (the call fails), that are not viewable or that are
                // input-only are skipped.
                if (XGetWindowAttributes(dpy_, children[i], &a) == 0 || a.map_state != IsViewable ||
                    a.c_class != InputOutput)
                    continue;
                // The product is taken as long so that the area of a large window cannot overflow
                // an int.
                const long area = static_cast<long>(a.width) * a.height;
                if (area > best_area) {
                    best_area = area;
                    best = children[i];
                }
            }
            if (children != nullptr) XFree(children);
        }
        // Helper windows of a few pixels are not the terminal.
        if (best && best_area >= 200L * 100L) return best;
        if (Clock::now() >= deadline) return std::nullopt;
        // The tree is fetched afresh on each pass, every half millisecond, because windows map and
        // unmap in the meantime.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

std::optional<Rect> VirtualDisplay::area_of(Window window) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(dpy_, window, &a) == 0 || a.map_state != IsViewable) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    // The window's origin in root coordinates can be negative, or lie past the screen's edge, when
    // the window is partly off screen.
    XTranslateCoordinates(dpy_, window, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
    // Clipping on a 1920-wide screen: x = -10 with width 100 gives r.x = 0 and width 90, and x =
    // 1900 gives width 20.
    Rect r{std::max(0, x), std::max(0, y), 0, 0};
    r.width = std::min(x + a.width, size_.width) - r.x;
    r.height = std::min(y + a.height, size_.height) - r.y;
    if (r.width <= 0 || r.height <= 0) return std::nullopt;
    return r;
}

bool VirtualDisplay::ensure_image(int width, int height) {
    // The image is reused while its size matches, so repeated captures of one window allocate
    // nothing.
    if (image_ != nullptr && image_->width == width && image_->height == height) return true;
    release_image();
    const int screen = DefaultScreen(dpy_);
    // With no data, Xlib only describes the image; its bytes_per_line then sizes the shared
    // segment made next.
    image_ = XShmCreateImage(dpy_, DefaultVisual(dpy_, screen), static_cast<unsigned>(DefaultDepth(dpy_, screen)),
                             ZPixmap, nullptr, &shm_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image_ == nullptr) return false;
    shm_.shmid =
        ::shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
    if (shm_.shmid < 0) {
        XDestroyImage(image_);
        image_ = nullptr;
        return false;
    }
    // The same memory is mapped here and named to the server, which writes captured pixels
    // straight into it.
    shm_.shmaddr = image_->data = static_cast<char*>(::shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    XShmAttach(dpy_, &shm_);
    // XSync makes sure the server has attached the segment before it is marked for removal below.
    XSync(dpy_, False);
    // Marked for removal now, so the segment goes with the last detach however the run ends.
    ::shmctl(shm_.shmid, IPC_RMID, nullptr);
    return true;
}

void VirtualDisplay::release_image() {
    if (image_ == nullptr) return;
    // The server detaches first and XSync waits for it, so the server never writes into memory
    // this process has already unmapped.
    XShmDetach(dpy_, &shm_);
    XSync(dpy_, False);
    ::shmdt(shm_.shmaddr);
    // data points into the detached segment, so it is cleared to keep XDestroyImage from freeing
    // it.
    image_->data = nullptr;
    XDestroyImage(image_);
    image_ = nullptr;
}

std::optional<Pixels> VirtualDisplay::capture(const Rect& area) {
    if (!ensure_image(area.width, area.height)) return std::nullopt;
    // The pixels are read from the root window, so whatever lies on top within area is captured,
    // other windows included.
    const Bool ok = XShmGetImage(dpy_, DefaultRootWindow(dpy_), image_, area.x, area.y, AllPlanes);
    if (ok == False) return std::nullopt;
    // stride is bytes_per_line over four bytes a pixel, and it can exceed width when rows are
    // padded.
    return Pixels{reinterpret_cast<const std::uint32_t*>(image_->data), area.width, area.height,
                  image_->bytes_per_line / 4};
}

void VirtualDisplay::focus(Window window) {
    if (auto area = area_of(window)) {
        // When the window has gone, the pointer stays where it was and only the focus request is
        // sent.
        XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), area->x + area->width / 2, area->y + area->height / 2, 0);
    }
    // RevertToParent hands the focus to the window's parent if the window goes away.
    XSetInputFocus(dpy_, window, RevertToParent, CurrentTime);
    XSync(dpy_, False);
}

void VirtualDisplay::tap(unsigned long keysym) {
    const KeyCode code = XKeysymToKeycode(dpy_, keysym);
    // A delay of 0 sends each event at once, so press and release arrive back to back.
    XTestFakeKeyEvent(dpy_, code, True, 0);
    XTestFakeKeyEvent(dpy_, code, False, 0);
    XFlush(dpy_);
}

void VirtualDisplay::point_at(int x, int y) {
    XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), x, y, 0);
    XFlush(dpy_);
}

void VirtualDisplay::click(std::chrono::milliseconds hold) {
    XTestFakeButtonEvent(dpy_, 1, True, 0);
    XFlush(dpy_);
    // The thread sleeps with the button down, so the terminal sees the hold as real time between
    // press and release.
    std::this_thread::sleep_for(hold);
    XTestFakeButtonEvent(dpy_, 1, False, 0);
    XFlush(dpy_);
}

void VirtualDisplay::tap_with_control(unsigned long keysym) {
    const KeyCode control = XKeysymToKeycode(dpy_, XK_Control_L);
    const KeyCode code = XKeysymToKeycode(dpy_, keysym);
    // Control goes down before the key and comes up after it, so the key's events carry the
    // Control modifier.
    XTestFakeKeyEvent(dpy_, control, True, 0);
    XTestFakeKeyEvent(dpy_, code, True, 0);
    XTestFakeKeyEvent(dpy_, code, False, 0);
    XTestFakeKeyEvent(dpy_, control, False, 0);
    XFlush(dpy_);
}

}  // namespace quill::bench
