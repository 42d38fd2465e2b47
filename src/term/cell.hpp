#pragma once
// Cell: one character position of the terminal grid with its colours and attributes.

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "term/color.hpp"

namespace quill::term {

// A character that programs count as two columns (wcwidth) fills two cells: its own, then one
// whose `ch` is `wide_continuation`, which paints nothing of its own.
inline constexpr std::uint32_t wide_continuation = 0;

struct Cell {
  std::uint32_t ch = U' ';  // one Unicode scalar value, or wide_continuation
  TermColor fg;
  TermColor bg;
  bool bold = false;
  bool reverse = false;  // painting swaps the roles of fg and bg
  // A combining mark drawn over the character (0: none). Only marks the toolkit can name (16
  // bits) are kept: the rest could not be drawn anyway.
  std::uint16_t mark = 0;

  // The cell of a fresh grid and of a resize.
  static constexpr Cell blank() { return {}; }

  friend constexpr bool operator==(const Cell&, const Cell&) = default;
};

static_assert(sizeof(Cell) == 16);

// Whole-cell copies (padding included) so the fill loops store 16 bytes at a time instead of
// rebuilding the cell field by field.
// Four cells per step, one 16-byte store each where there is one: scrolling blanks a whole
// row for every line of output.
inline void fill_cells(Cell* first, Cell* last, const Cell& value) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&value));
  auto put = [&v](Cell* c) { _mm_storeu_si128(reinterpret_cast<__m128i*>(c), v); };
#else
  Cell v;
  std::memcpy(static_cast<void*>(&v), &value, sizeof v);
  auto put = [&v](Cell* c) { std::memcpy(static_cast<void*>(c), &v, sizeof v); };
#endif
  for (; last - first >= 4; first += 4) {
    put(first);
    put(first + 1);
    put(first + 2);
    put(first + 3);
  }
  for (; first != last; ++first) put(first);
}

inline constexpr Cell blank_cell = Cell::blank();

inline void blank_cells(Cell* first, Cell* last) { fill_cells(first, last, blank_cell); }

}  // namespace quill::term
