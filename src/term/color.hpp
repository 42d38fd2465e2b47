#pragma once
// TermColor: the colour of a cell's text or background, one tag byte and three data bytes.

#include <cstdint>

namespace quill::term {

struct TermColor {
  enum class Tag : std::uint8_t {
    Default = 0,  // the configured default of the slot it stands in (fg or bg)
    Indexed = 1,  // data[0] is one of the 256 palette entries
    Rgb = 2,      // data[0..2] are red, green, blue
  };

  Tag tag = Tag::Default;
  std::uint8_t data[3] = {0, 0, 0};

  static constexpr TermColor default_color() { return {}; }
  static constexpr TermColor indexed(std::uint8_t index) { return {Tag::Indexed, {index, 0, 0}}; }
  static constexpr TermColor rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {Tag::Rgb, {r, g, b}}; }

  constexpr bool is_default() const { return tag == Tag::Default; }
  constexpr std::uint8_t index() const { return data[0]; }
  constexpr std::uint8_t red() const { return data[0]; }
  constexpr std::uint8_t green() const { return data[1]; }
  constexpr std::uint8_t blue() const { return data[2]; }

  friend constexpr bool operator==(const TermColor&, const TermColor&) = default;
};

static_assert(sizeof(TermColor) == 4);

}  // namespace quill::term
