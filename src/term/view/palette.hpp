#pragma once
// The 256 terminal colours and the resolution of a cell's TermColor to a paintable colour.

#include <array>

#include "term/color.hpp"
#include "term/view/rgba.hpp"

namespace quill::term {

// The first 16 colours; 3 is brown (aa 55 00), not dark yellow.
// clang-format off
inline constexpr std::array<Rgba, 16> ansi_palette{{
    {0x00, 0x00, 0x00, 255}, {0xaa, 0x00, 0x00, 255}, {0x00, 0xaa, 0x00, 255}, {0xaa, 0x55, 0x00, 255},
    {0x00, 0x00, 0xaa, 255}, {0xaa, 0x00, 0xaa, 255}, {0x00, 0xaa, 0xaa, 255}, {0xaa, 0xaa, 0xaa, 255},
    {0x55, 0x55, 0x55, 255}, {0xff, 0x55, 0x55, 255}, {0x55, 0xff, 0x55, 255}, {0xff, 0xff, 0x55, 255},
    {0x55, 0x55, 0xff, 255}, {0xff, 0x55, 0xff, 255}, {0x55, 0xff, 0xff, 255}, {0xff, 0xff, 0xff, 255},
}};
// clang-format on

// Which field of the cell the colour stands in: `Default` means the configured colour of that
// field, whatever role reversal gives it later.
enum class ColorSlot : std::uint8_t { Foreground, Background };

// Every resolved colour is opaque. Palette entries are the 16 colours, the 6 x 6 x 6 cube
// (16..231) and the grey ramp (232..255).
Rgba resolve_color(TermColor color, ColorSlot slot, Rgba default_fg, Rgba default_bg);

}  // namespace quill::term
