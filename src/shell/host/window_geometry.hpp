#pragma once
// The window's sizes and places as plain values: its inner size, how it stands in a frame, and
// where a window of a first size opens on the screen. Header-only and free of the window
// system, so that what remembers a size (the per-user store) can name it without the window.

#include <algorithm>
#include <optional>

namespace quill::shell {

// A window's inner size in points.
struct InnerSize {
    float width = 0;
    float height = 0;
    bool operator==(const InnerSize&) const = default;
};

inline constexpr InnerSize minimum_inner_size{300.0f, 200.0f};

// The main window as it stands in this frame.
struct WindowInfo {
    std::optional<InnerSize> inner;  // inner size in points, when known
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
};

// A rectangle of the screen, in the window system's coordinates.
struct ScreenArea {
    float x = 0, y = 0, width = 0, height = 0;
};

// Where a window of a first size opens: its top-left corner and its inner size.
struct WindowPlace {
    float x = 0, y = 0;
    InnerSize size;
    bool operator==(const WindowPlace&) const = default;
};

// The first size on the display's usable area: a side longer than the area's (a size saved on a
// larger display) is cut to it, a shorter one is kept, and the window is centred in the area.
inline WindowPlace place_on_screen(InnerSize size, const ScreenArea& usable) {
    const InnerSize fitted{std::min(size.width, usable.width), std::min(size.height, usable.height)};
    return {usable.x + (usable.width - fitted.width) / 2, usable.y + (usable.height - fitted.height) / 2, fitted};
}

}  // namespace quill::shell
