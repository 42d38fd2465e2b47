#pragma once
// Colour texts of the configuration ("#rrggbb") and the opaque RGBA colour they stand for.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quill::config {

struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Color&) const = default;
};

// Shown for every colour text that cannot be read.
inline constexpr Color fallback_color{255, 0, 255, 255};

// The colour of a "#rrggbb" text, or why it is not one ("color {} should look like #rrggbb",
// "color {} isnt hex").
std::expected<Color, std::string> read_color(std::string_view text);

// The colour of a "#rrggbb" text; anything unreadable gives opaque magenta, without a message.
Color parse_color(std::string_view text);

}  // namespace quill::config
