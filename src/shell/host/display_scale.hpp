#pragma once
// The display's scale factor: how many pixels a point of the interface takes. Everything the
// window lays out is in points; the factor turns them into pixels, so that type and widgets keep
// their size to the eye on a dense screen.
//
// Desktops publish the factor where their toolkits look for it: the X resources' `Xft.dpi`
// (96 dots per inch is 1.0), overridden by `GDK_SCALE` or `QT_SCALE_FACTOR` when one is set (in
// that order). Where the video driver scales the window itself (Wayland), its own factor holds
// instead (the window reads it).

#include <optional>
#include <string>
#include <string_view>

namespace quill::shell {

// The places the factor is read from, as found.
struct ScaleSources {
    std::optional<std::string> x_resources;  // the root window's RESOURCE_MANAGER text
    std::optional<std::string> gdk_scale;
    std::optional<std::string> qt_scale_factor;
};

// The factors a window accepts: beyond them a value is taken for a mistake.
inline constexpr float smallest_scale = 0.5f;
inline constexpr float largest_scale = 8.0f;

// The factor the sources give. A source that is unset, unreadable or out of range counts as
// absent, so the next one decides; with none, 1.0.
float scale_from(const ScaleSources& sources);

// The `Xft.dpi` entry of X resources text, as a factor; none when absent or unreadable.
std::optional<float> xft_dpi_scale(std::string_view resources);

// The sources of this process: its environment and, when an X display is named and answers,
// that display's resources.
ScaleSources scale_sources_here();

// scale_from(scale_sources_here()).
float read_display_scale();

}  // namespace quill::shell
