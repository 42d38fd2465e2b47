#pragma once
// The benchmarks' private virtual display and the eyes and fingers on it: the terminal's window
// found among the top-level windows, its pixels read through shared memory (MIT-SHM), keys
// pressed and the pointer moved and clicked through XTest as a keyboard and a mouse would.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/child.hpp"
#include "support/xvfb.hpp"

namespace quill::bench {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// One screenshot: 32-bit pixels, 0x00RRGGBB, row by row.
struct Pixels {
    const std::uint32_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;  // in pixels
    std::uint32_t at(int x, int y) const { return data[y * stride + x] & 0xffffffu; }
};

// How far two colours are apart: the sum of the channels' differences.
int colour_distance(std::uint32_t a, std::uint32_t b);

// A virtual screen's size in pixels.
struct ScreenSize {
    int width = 0;
    int height = 0;
};

// Large enough for every terminal at 120 x 35.
inline constexpr ScreenSize standard_screen{1920, 1200};

class VirtualDisplay {
public:
    // A virtual screen of `size`, a black root (an unpainted window is then plainly empty) and
    // Xft.dpi 96, so that a peer's 10.5 points are 14 pixels.
    explicit VirtualDisplay(ScreenSize size = standard_screen);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Empty when the server or the connection failed, or MIT-SHM or XTest is missing.
    const std::string& failure() const { return failure_; }
    const std::string& name() const { return xvfb_.display(); }
    ScreenSize size() const { return size_; }

    // The largest mapped top-level window, once there is one by `deadline`.
    std::optional<Window> wait_for_window(Clock::time_point deadline);
    // Whether every window of the last run is gone by `deadline`: a window outlives its
    // program's exit until the server has seen the connection close, and the next run must
    // not take it for its own.
    bool wait_for_no_window(Clock::time_point deadline);
    // The window's area on the screen, clipped to it; nothing once the window has gone.
    std::optional<Rect> area_of(Window window);

    // Reads `area` of the screen; nothing when the request failed. The pixels stay valid until
    // the next capture.
    std::optional<Pixels> capture(const Rect& area);

    // Gives the window the keyboard, as a click to focus would, with the pointer resting inside.
    void focus(Window window);
    // A press and release of the key that types `keysym` (no modifiers), sent at once.
    void tap(unsigned long keysym);
    // The same with Control held down (Ctrl+C for `keysym` c).
    void tap_with_control(unsigned long keysym);
    // Moves the pointer to `x`, `y` of the screen.
    void point_at(int x, int y);
    // A press of the primary button where the pointer is, held for `hold`, and its release.
    void click(std::chrono::milliseconds hold);

private:
    void prepare_root();
    bool ensure_image(int width, int height);
    void release_image();

    ScreenSize size_;
    test::Xvfb xvfb_;
    ::Display* dpy_ = nullptr;
    std::string failure_;
    XShmSegmentInfo shm_{};
    XImage* image_ = nullptr;
};

}  // namespace quill::bench
