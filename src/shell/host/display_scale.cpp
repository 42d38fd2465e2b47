/*
 * Works out the display scale factor from three sources, checked in order: GDK_SCALE, then
 * QT_SCALE_FACTOR, then the X resources' last Xft.dpi entry divided by 96. Each value must parse
 * whole as a finite number from 0.5 to 8, or it is passed over. When none qualifies, the factor is
 * 1.0.
 */
#include "shell/host/display_scale.hpp"

#include <X11/Xlib.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quill::shell {

namespace {

constexpr float dpi_of_scale_one = 96.0f;

std::string_view trimmed(std::string_view s) {
    // Newlines are not blank here, because resource text is split into lines before trimming.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// A whole text that is a finite number, or none.
std::optional<float> number(std::string_view text) {
    text = trimmed(text);
    float value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // Rejects an empty text, trailing characters, a failed parse, infinity and NaN: " 2.5 " gives
    // 2.5, while "2.5x", "+2" and "inf" give none.
    if (text.empty() || error != std::errc{} || at != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<float> in_range(std::optional<float> scale) {
    // Both bounds are inclusive: 0.5 and 8 pass, while 0.49 and 8.1 do not.
    if (!scale || *scale < smallest_scale || *scale > largest_scale) return std::nullopt;
    return scale;
}

std::optional<float> variable_scale(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    return in_range(number(*value));
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so the next source decides.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// The display's resources as its server keeps them; none without a display.
std::optional<std::string> x_resources() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return std::nullopt;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::nullopt;
    std::optional<std::string> text;
    if (const char* resources = XResourceManagerString(display)) text = std::string(resources);
    // The text is copied before the connection closes, because the string belongs to the display.
    XCloseDisplay(display);
    return text;
}

}  // namespace

std::optional<float> xft_dpi_scale(std::string_view resources) {
    constexpr std::string_view key = "Xft.dpi";
    std::optional<float> found;
    while (!resources.empty()) {
        const std::size_t newline = resources.find('\n');
        std::string_view line = resources.substr(0, newline);
        resources.remove_prefix(newline == std::string_view::npos ? resources.size() : newline + 1);
        line = trimmed(line);
        const std::size_t colon = line.find(':');
        // Skips lines without a colon or with another key; spaces around the key are allowed.
        if (colon == std::string_view::npos || trimmed(line.substr(0, colon)) != key) continue;
        // The last entry wins, as it does in the resource database.
        const std::optional<float> dpi = number(line.substr(colon + 1));
        // A later unreadable or non-positive entry clears an earlier good one; "Xft.dpi: 144"
        // gives 1.5.
        found = dpi && *dpi > 0 ? std::optional<float>(*dpi / dpi_of_scale_one) : std::nullopt;
    }
    return found;
}

float scale_from(const ScaleSources& sources) {
    if (auto gdk = variable_scale(sources.gdk_scale)) return *gdk;
    if (auto qt = variable_scale(sources.qt_scale_factor)) return *qt;
    if (sources.x_resources) {
        // The range is checked here, not in xft_dpi_scale, so 1000 dpi (about 10.4) falls through
        // to 1.0.
        if (auto xft = in_range(xft_dpi_scale(*sources.x_resources))) return *xft;
    }
    return 1.0f;
}

ScaleSources scale_sources_here() {
    return {x_resources(), environment("GDK_SCALE"), environment("QT_SCALE_FACTOR")};
}

float read_display_scale() { return scale_from(scale_sources_here()); }

}  // namespace quill::shell
