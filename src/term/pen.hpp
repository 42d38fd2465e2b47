#pragma once
// PackedPen: the pen in the form of a cell's two 64-bit halves (character 0), so printing a
// character is one OR and two stores, and an SGR value is two masks per half.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

  // The cell holding character c (below 2^32) in this pen: one 16-byte store where there is one.
  void write(Cell* cell, std::uint32_t c) const {
#if defined(__SSE2__)
    const __m128i pen = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cell), _mm_or_si128(pen, _mm_cvtsi32_si128(static_cast<int>(c))));
#else
    const std::uint64_t words[2] = {low | c, high};
    std::memcpy(static_cast<void*>(cell), words, sizeof words);
#endif
  }
};

// SGR on the packed pen: the same changes as apply_sgr (inline: it runs once per colour change).
namespace sgr_detail {

constexpr std::uint64_t fg_bits = 0xFFFFFFFF00000000u;  // of PackedPen::low
constexpr std::uint64_t bg_bits = 0x00000000FFFFFFFFu;  // of PackedPen::high

constexpr std::uint64_t indexed_word(std::uint64_t index) { return 1u | ((index & 0xFFu) << 8); }

// What one parameter value does, as masks: each half becomes (half & keep) | set, so the
// values that kind of output mixes unpredictably cost no branch. 38 and 48 read the values
// after them and are marked instead.
struct SgrOp {
  std::uint64_t low_keep = ~std::uint64_t{0};
  std::uint64_t low_set = 0;
  std::uint64_t high_keep = ~std::uint64_t{0};
  std::uint64_t high_set = 0;
  std::uint32_t extended = 0;  // the extended colour it starts: 1 for 38 (fg), 2 for 48 (bg)
};

// Values from here on do nothing; larger ones are looked up here too.
constexpr std::size_t no_op = 108;

constexpr std::array<SgrOp, no_op + 1> make_ops() {
  std::array<SgrOp, no_op + 1> ops{};
  auto fg = [&](std::size_t v, std::uint64_t word) {
    ops[v].low_keep = ~fg_bits;
    ops[v].low_set = word << 32;
  };
  auto bg = [&](std::size_t v, std::uint64_t word) {
    ops[v].high_keep = ~bg_bits;
    ops[v].high_set = word;
  };
  for (std::uint64_t i = 0; i < 8; ++i) {
    fg(30 + i, indexed_word(i));
    bg(40 + i, indexed_word(i));
    fg(90 + i, indexed_word(8 + i));
    bg(100 + i, indexed_word(8 + i));
  }
  ops[0].low_keep = 0;
  ops[0].high_keep = 0;
  ops[1].high_set = PackedPen::bold_bit;
  ops[7].high_set = PackedPen::reverse_bit;
  ops[22].high_keep = ~PackedPen::bold_bit;
  ops[27].high_keep = ~PackedPen::reverse_bit;
  fg(39, 0);
  bg(49, 0);
  ops[38].extended = 1;
  ops[48].extended = 2;
  return ops;
}

inline constexpr std::array<SgrOp, no_op + 1> sgr_ops = make_ops();

}  // namespace sgr_detail

// 38 and 48 take "5;n" or "2;r;g;b" after them, else only the introducer is used up; colour
// values keep their low eight bits.
[[gnu::always_inline]] inline void apply_sgr(PackedPen& pen, const std::uint16_t* values, std::size_t n) {
  using namespace sgr_detail;
  std::uint64_t low = pen.low;
  std::uint64_t high = pen.high;
  std::size_t i = 0;
  while (i < n) {
    const SgrOp& op = sgr_ops[std::min<std::size_t>(values[i], no_op)];
    low = (low & op.low_keep) | op.low_set;
    high = (high & op.high_keep) | op.high_set;
    if (op.extended == 0) {
      ++i;
      continue;
    }
    // Both forms worked out and one kept, so the mix of colour kinds costs no mispredicted
    // branches. Reads stay inside the list.
    const std::size_t left = n - i - 1;  // values after this one
    auto after = [&](std::size_t k) { return std::uint64_t{values[i + std::min(k, left)]}; };
    const std::uint64_t kind = left > 0 ? after(1) : 0;
    const bool as_index = (left >= 2) & (kind == 5);
    const bool as_rgb = (left >= 4) & (kind == 2);
    const std::uint64_t word =
        as_index ? indexed_word(after(2))
                 : 2u | ((after(2) & 0xFFu) << 8) | ((after(3) & 0xFFu) << 16) | ((after(4) & 0xFFu) << 24);
    // Masks rather than conditions, which compilers turn back into branches.
    const std::uint64_t take = 0 - static_cast<std::uint64_t>(as_index | as_rgb);
    const std::uint64_t to_fg = take & (0 - static_cast<std::uint64_t>(op.extended == 1));
    const std::uint64_t to_bg = take & ~to_fg;
    low = (low & ~(fg_bits & to_fg)) | ((word << 32) & to_fg);
    high = (high & ~(bg_bits & to_bg)) | (word & to_bg);
    i += as_index ? 3 : as_rgb ? 5 : 1;
  }
  pen.low = low;
  pen.high = high;
}

}  // namespace quill::term
