#pragma once
// Rgba: an 8-bit-per-component colour as the terminal view paints it (straight alpha unless a
// function says otherwise).

#include <cstdint>

namespace quill::term {

struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;

  friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

}  // namespace quill::term
