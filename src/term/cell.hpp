#pragma once
// Cell: one character position of the terminal grid with its colours and attributes.

#include <cstdint>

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

}  // namespace quill::term
