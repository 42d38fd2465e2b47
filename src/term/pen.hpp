#pragma once
// PackedPen: the pen in the form of a cell's two 64-bit halves (character 0), so printing a
// character is one OR and two stores, and an SGR value is two masks per half.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "term/screen.hpp"

namespace quill::term {

static_assert(std::endian::native == std::endian::little);
static_assert(offsetof(Cell, ch) == 0 && offsetof(Cell, fg) == 4 && offsetof(Cell, bg) == 8 &&
              offsetof(Cell, bold) == 12 && offsetof(Cell, reverse) == 13);

struct PackedPen {
  static constexpr std::uint64_t bold_bit = std::uint64_t{1} << 32;     // in high
  static constexpr std::uint64_t reverse_bit = std::uint64_t{1} << 40;  // in high

  std::uint64_t low = 0;   // fg in the upper 32 bits; the character goes in the lower ones
  std::uint64_t high = 0;  // bg, then the bold and reverse bytes

  static PackedPen of(const TermScreen& s) {
    std::uint32_t fg;
    std::uint32_t bg;
    std::memcpy(&fg, &s.pen_fg, sizeof fg);
    std::memcpy(&bg, &s.pen_bg, sizeof bg);
    return {std::uint64_t{fg} << 32, bg | (s.pen_bold ? bold_bit : 0) | (s.pen_reverse ? reverse_bit : 0)};
  }

  void store_to(TermScreen& s) const {
    const auto fg = static_cast<std::uint32_t>(low >> 32);
    const auto bg = static_cast<std::uint32_t>(high);
    std::memcpy(static_cast<void*>(&s.pen_fg), &fg, sizeof fg);
    std::memcpy(static_cast<void*>(&s.pen_bg), &bg, sizeof bg);
    s.pen_bold = (high & bold_bit) != 0;
    s.pen_reverse = (high & reverse_bit) != 0;
  }

  // The cell holding character c (below 2^32) in this pen.
  void write(Cell* cell, std::uint32_t c) const {
    const std::uint64_t words[2] = {low | c, high};
    std::memcpy(static_cast<void*>(cell), words, sizeof words);
  }
};

// SGR on the packed pen: the same changes as apply_sgr.
void apply_sgr(PackedPen& pen, const std::uint16_t* values, std::size_t count);

}  // namespace quill::term
