/*
 * Builds the 256-colour table at compile time and resolves a TermColor to an opaque Rgba. Indexed
 * colours read the table, RGB colours pass through, and the default colour takes the caller's
 * foreground or background according to the slot.
 */
#include "term/view/palette.hpp"

namespace quill::term {

namespace {

// Levels 0 to 5 give 0, 95, 135, 175, 215 and 255.
constexpr std::uint8_t cube_level(int v) { return v == 0 ? 0 : static_cast<std::uint8_t>(55 + 40 * v); }

constexpr std::array<Rgba, 256> make_palette() {
  std::array<Rgba, 256> table{};
  for (int n = 0; n < 16; ++n) table[n] = ansi_palette[n];
  for (int n = 16; n < 232; ++n) {
    const int m = n - 16;
    table[n] = {cube_level(m / 36), cube_level((m / 6) % 6), cube_level(m % 6), 255};
  }
  for (int n = 232; n < 256; ++n) {
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (n - 232));
    table[n] = {grey, grey, grey, 255};
  }
  return table;
}

constexpr std::array<Rgba, 256> palette = make_palette();

}  // namespace

Rgba resolve_color(TermColor color, ColorSlot slot, Rgba default_fg, Rgba default_bg) {
  switch (color.tag) {
    case TermColor::Tag::Indexed: return palette[color.index()];
    case TermColor::Tag::Rgb: return {color.red(), color.green(), color.blue(), 255};
    case TermColor::Tag::Default: break;
  }
  Rgba fallback = slot == ColorSlot::Foreground ? default_fg : default_bg;
  fallback.a = 255;
  return fallback;
}

}  // namespace quill::term
