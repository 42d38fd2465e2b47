#pragma once
// The window's first inner size: the size saved in "window.toml" when it may be used, else one
// computed from the terminal's grid and font size; and where that size goes on the screen.

#include <filesystem>
#include <optional>

#include "config/config.hpp"

namespace quill::shell {

struct InnerSize {
    float width = 0;
    float height = 0;
    bool operator==(const InnerSize&) const = default;
};

inline constexpr InnerSize minimum_inner_size{300.0f, 200.0f};

// The size kept in `dir`/"window.toml": both `width` and `height`, finite and at least 1.
// Anything else (no file, bad TOML, a missing key, a bad value) gives nothing, silently.
std::optional<InnerSize> read_saved_window_size(const std::filesystem::path& dir);

// (cols or 120) x font x 0.61 + 20 by (rows or 35) x font x 1.29 + 20, in 32-bit floats.
InnerSize computed_inner_size(const config::Terminal& terminal);

// The saved size is only looked at outside kiosk mode and when the grid size is not configured.
InnerSize first_inner_size(const config::Config& config, bool kiosk,
                           const std::optional<std::filesystem::path>& data_dir);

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
WindowPlace place_on_screen(InnerSize size, const ScreenArea& usable);

}  // namespace quill::shell
