#pragma once
// Cell: one character position of the terminal grid with its colours and attributes.

#include <cstdint>
#include <cstring>

#include "term/color.hpp"

namespace quill::term {

struct Cell {
  std::uint32_t ch = U' ';  // one Unicode scalar value; every character takes one cell
  TermColor fg;
  TermColor bg;
  bool bold = false;
  bool reverse = false;  // painting swaps the roles of fg and bg

  // The cell every erase, insert, scroll and resize leaves behind; the pen never colours it.
  static constexpr Cell blank() { return {}; }

  friend constexpr bool operator==(const Cell&, const Cell&) = default;
};

static_assert(sizeof(Cell) == 16);

// Whole-cell copies (padding included) so the fill loops store 16 bytes at a time instead of
// rebuilding the cell field by field.
// Four cells per step: scrolling blanks a whole row for every line of output.
inline void fill_cells(Cell* first, Cell* last, const Cell& value) {
  Cell v;
  std::memcpy(static_cast<void*>(&v), &value, sizeof v);
  for (; last - first >= 4; first += 4) {
    std::memcpy(static_cast<void*>(first), &v, sizeof v);
    std::memcpy(static_cast<void*>(first + 1), &v, sizeof v);
    std::memcpy(static_cast<void*>(first + 2), &v, sizeof v);
    std::memcpy(static_cast<void*>(first + 3), &v, sizeof v);
  }
  for (; first != last; ++first) std::memcpy(static_cast<void*>(first), &v, sizeof v);
}

inline constexpr Cell blank_cell = Cell::blank();

inline void blank_cells(Cell* first, Cell* last) { fill_cells(first, last, blank_cell); }

}  // namespace quill::term
