#include <algorithm>
#include <array>

#include "term/screen.hpp"

namespace quill::term {

namespace {

void blank(Row& row, std::size_t from, std::size_t to) { blank_cells(row.data() + from, row.data() + to); }

void set_private_mode(TermScreen& s, std::uint16_t mode, bool on) {
  switch (mode) {
    case 25: s.cursor_visible = on; break;
    case 1000: s.mouse_click = on; break;
    case 1002: s.mouse_drag = on; break;
    case 1003: s.mouse_motion = on; break;
    case 1006: s.mouse_sgr = on; break;
    case 1049:
      if (on) {
        s.enter_alt_screen();
      } else {
        s.leave_alt_screen();
      }
      break;
    default: break;
  }
}

}  // namespace

void TermScreen::esc_dispatch(const Intermediates& intermediates, std::uint8_t final_byte) {
  if (!intermediates.empty()) return;  // character-set designations and the like
  switch (final_byte) {
    case '7': save_cursor(); break;
    case '8': restore_cursor(); break;
    case 'D': line_feed(); break;
    case 'M': reverse_index(); break;
    default: break;
  }
}

void TermScreen::csi_dispatch(const CsiParams& params, const Intermediates& intermediates, bool ignore,
                              std::uint8_t final_byte) {
  if (ignore) return;
  // The first value of each group; without sub-parameters that is the value list itself.
  const std::size_t np = params.groups();
  std::array<std::uint16_t, CsiParams::max_values> firsts;
  const std::uint16_t* p = params.values.data();
  if (params.value_count != params.group_count) {
    for (std::size_t i = 0; i < np; ++i) firsts[i] = params.first(i);
    p = firsts.data();
  }
  const std::size_t p1 = np > 0 ? p[0] : 0;  // never empty: a sequence has at least one
  const std::size_t p2 = np > 1 ? p[1] : 0;
  const std::size_t n = p1 == 0 ? 1 : p1;           // a count
  const std::size_t pos1 = p1 == 0 ? 0 : p1 - 1;    // a position
  const std::size_t pos2 = p2 == 0 ? 0 : p2 - 1;
  const bool row_ok = cursor_row < rows;
  const bool cell_ok = row_ok && cursor_col < cols;

  switch (final_byte) {
    case '@':  // ICH
      if (cell_ok) {
        Row& row = grid[cursor_row];
        std::size_t k = std::min(n, cols - cursor_col);
        auto at = row.begin() + static_cast<std::ptrdiff_t>(cursor_col);
        std::move_backward(at, row.end() - static_cast<std::ptrdiff_t>(k), row.end());
        blank(row, cursor_col, cursor_col + k);
      }
      break;
    case 'A':  // CUU
      cursor_row = cursor_row > n ? cursor_row - n : 0;
      break;
    case 'B':  // CUD
      cursor_row = std::min(cursor_row + n, last_row());
      break;
    case 'C':  // CUF
      cursor_col = std::min(cursor_col + n, last_col());
      break;
    case 'D':  // CUB
      cursor_col = cursor_col > n ? cursor_col - n : 0;
      break;
    case 'G':  // CHA
    case '`':  // HPA
      cursor_col = std::min(pos1, last_col());
      break;
    case 'H':  // CUP
    case 'f':  // HVP
      cursor_row = std::min(pos1, last_row());
      cursor_col = std::min(pos2, last_col());
      break;
    case 'd':  // VPA
      cursor_row = std::min(pos1, last_row());
      break;
    case 'J':  // ED
      switch (p1) {
        case 0:
          if (row_ok) {
            if (cursor_col < cols) blank(grid[cursor_row], cursor_col, cols);
            for (std::size_t r = cursor_row + 1; r < rows; ++r) blank(grid[r], 0, cols);
          }
          break;
        case 1:
          for (std::size_t r = 0; r < std::min(cursor_row, rows); ++r) blank(grid[r], 0, cols);
          if (row_ok && cols > 0) blank(grid[cursor_row], 0, std::min(cursor_col, cols - 1) + 1);
          break;
        case 2:
        case 3:
          for (Row& row : grid) blank(row, 0, cols);
          break;
        default: break;
      }
      break;
    case 'K':  // EL
      if (!row_ok) break;
      switch (p1) {
        case 0:
          if (cursor_col < cols) blank(grid[cursor_row], cursor_col, cols);
          break;
        case 1:
          if (cols > 0) blank(grid[cursor_row], 0, std::min(cursor_col, cols - 1) + 1);
          break;
        case 2: blank(grid[cursor_row], 0, cols); break;
        default: break;
      }
      break;
    case 'L':  // IL: the rows from the cursor to the region's bottom move down
      if (cursor_row < scroll_bottom) {
        std::size_t k = std::min(n, scroll_bottom - cursor_row);
        auto first = grid.begin() + static_cast<std::ptrdiff_t>(cursor_row);
        auto last = grid.begin() + static_cast<std::ptrdiff_t>(scroll_bottom);
        std::rotate(first, last - static_cast<std::ptrdiff_t>(k), last);
        for (auto it = first; it != first + static_cast<std::ptrdiff_t>(k); ++it) blank(*it, 0, cols);
      }
      break;
    case 'M':  // DL
      if (cursor_row < scroll_bottom && row_ok) {
        std::size_t k = std::min(n, scroll_bottom - cursor_row);
        auto first = grid.begin() + static_cast<std::ptrdiff_t>(cursor_row);
        auto last = grid.begin() + static_cast<std::ptrdiff_t>(scroll_bottom);
        std::rotate(first, first + static_cast<std::ptrdiff_t>(k), last);
        for (auto it = last - static_cast<std::ptrdiff_t>(k); it != last; ++it) blank(*it, 0, cols);
      }
      break;
    case 'P':  // DCH
      if (cell_ok) {
        Row& row = grid[cursor_row];
        std::size_t k = std::min(n, cols - cursor_col);
        auto at = row.begin() + static_cast<std::ptrdiff_t>(cursor_col);
        std::move(at + static_cast<std::ptrdiff_t>(k), row.end(), at);
        blank(row, cols - k, cols);
      }
      break;
    case 'S':  // SU
      scroll_up_by(n);
      break;
    case 'T':  // SD
      scroll_down_by(n);
      break;
    case 'X':  // ECH
      if (row_ok && cursor_col < cols) {
        blank(grid[cursor_row], cursor_col, cursor_col + std::min(n, cols - cursor_col));
      }
      break;
    case 'h':
    case 'l':
      if (!intermediates.contains('?')) break;
      for (std::size_t i = 0; i < np; ++i) set_private_mode(*this, p[i], final_byte == 'h');
      break;
    case 'm': apply_sgr(*this, std::span<const std::uint16_t>(p, np)); break;
    case 'r':  // DECSTBM: not checked against each other; the cursor stays
      scroll_top = pos1;
      scroll_bottom = p2 == 0 ? rows : std::min(p2, rows);
      break;
    case 's': save_cursor(); break;
    case 'u': restore_cursor(); break;
    default:  // nothing is ever answered, and the rest is not supported
      break;
  }
}

}  // namespace quill::term
