/*
 * Builds the screen grid and carries out its cursor, tab, scrolling, save, alternate-screen and
 * resize primitives. Scrolling rotates whole row buffers inside [scroll_top, scroll_bottom) and
 * blanks the rows that enter with the pen's erase cell. Resize refits both the visible grid and
 * any saved main screen, then clamps the cursors so later restores land inside the grid.
 */
#include "term/screen.hpp"

#include <algorithm>

namespace quill::term {

namespace {

// Cut or pad every row to cols, then add or drop rows at the bottom.
void fit_grid(Grid& grid, std::size_t cols, std::size_t rows) {
  // Rows are widened or narrowed first, so the rows appended below are built at the new width
  // directly.
  for (Row& row : grid) row.resize(cols, Cell::blank());
  if (grid.size() > rows) {
    grid.resize(rows);
  } else {
    while (grid.size() < rows) grid.emplace_back(cols, Cell::blank());
  }
}

}  // namespace

TermScreen new_grid(std::size_t rows, std::size_t cols) {
  TermScreen screen;
  screen.grid.reserve(rows);
  for (std::size_t r = 0; r < rows; ++r) screen.grid.emplace_back(cols, Cell::blank());
  screen.rows = rows;
  screen.cols = cols;
  screen.scroll_bottom = rows;
  screen.reset_tab_stops();
  return screen;
}

void TermScreen::erase(Row& row, std::size_t from, std::size_t to) const {
  fill_cells(row.data() + from, row.data() + to, erased_cell());
}

void TermScreen::reset_tab_stops() {
  tab_stops.assign(cols, 0);
  // Stops at 0, 8, 16, and so on; an 80-column screen gets ten.
  for (std::size_t c = 0; c < cols; c += 8) tab_stops[c] = 1;
}

void TermScreen::tab_forward() {
  // Clamping to cols makes a pending-wrap cursor start past the end, so the loop never runs and
  // the cursor lands on the last column. Example: cursor 5 of 80 stops at 8.
  std::size_t c = std::min(cursor_col, cols);
  for (++c; c < cols; ++c) {
    if (tab_stop(c)) break;
  }
  cursor_col = c < cols ? c : last_col();
}

void TermScreen::tab_backward() {
  // From pending wrap the search starts at the last column; with no stop before the cursor it ends
  // at column 0.
  std::size_t c = std::min(cursor_col, last_col());
  while (c > 0) {
    --c;
    if (tab_stop(c)) break;
  }
  cursor_col = c;
}

void TermScreen::scroll_up() { scroll_up_by(1); }

void TermScreen::scroll_down() { scroll_down_by(1); }

// The rows leaving the region are blanked and reused at the other end: whole rows rotate, and
// no cell of the rows in between is copied.
void TermScreen::scroll_up_by(std::size_t n) {
  // An empty region, one reaching past the grid, or a zero count does nothing.
  if (scroll_top >= scroll_bottom || scroll_bottom > rows || n == 0) return;
  // Counts beyond the region's height blank it whole: top 0, bottom 3 with n 5 gives k 3, a full
  // rotation, then all three rows erased.
  std::size_t k = std::min(n, scroll_bottom - scroll_top);
  if (k == 1) {
    // The common single line: the top row's buffer bubbles down to the bottom.
    for (std::size_t r = scroll_top; r + 1 < scroll_bottom; ++r) grid[r].swap(grid[r + 1]);
    erase(grid[scroll_bottom - 1], 0, cols);
    return;
  }
  auto first = grid.begin() + static_cast<std::ptrdiff_t>(scroll_top);
  auto last = grid.begin() + static_cast<std::ptrdiff_t>(scroll_bottom);
  std::rotate(first, first + static_cast<std::ptrdiff_t>(k), last);
  for (auto it = last - static_cast<std::ptrdiff_t>(k); it != last; ++it) erase(*it, 0, cols);
}

void TermScreen::scroll_down_by(std::size_t n) {
  if (scroll_top >= scroll_bottom || scroll_bottom > rows || n == 0) return;
  std::size_t k = std::min(n, scroll_bottom - scroll_top);
  auto first = grid.begin() + static_cast<std::ptrdiff_t>(scroll_top);
  auto last = grid.begin() + static_cast<std::ptrdiff_t>(scroll_bottom);
  std::rotate(first, last - static_cast<std::ptrdiff_t>(k), last);
  for (auto it = first; it != first + static_cast<std::ptrdiff_t>(k); ++it) erase(*it, 0, cols);
}

void TermScreen::line_feed() {
  // When the next row is inside the region the cursor moves down; otherwise the region scrolls and
  // the cursor row stays.
  if (cursor_row + 1 < scroll_bottom) {
    ++cursor_row;
  } else {
    scroll_up();
  }
}

void TermScreen::reverse_index() {
  if (cursor_row == scroll_top) {
    scroll_down();
  } else if (cursor_row > 0) {
    --cursor_row;
  }
}

void TermScreen::save_cursor() { saved_cursor = CursorPos{cursor_row, cursor_col, line_drawing}; }

void TermScreen::restore_cursor() {
  if (!saved_cursor) return;
  // Clamped because a resize since the save may have shrunk the screen.
  cursor_row = std::min(saved_cursor->row, last_row());
  cursor_col = std::min(saved_cursor->col, last_col());
  line_drawing = saved_cursor->line_drawing;
}

void TermScreen::enter_alt_screen() {
  alt_save = AltScreenSave{grid, cursor_row, cursor_col};
  // The cursor stays where it was, as in xterm; programs place it themselves.
  for (Row& row : grid) erase(row, 0, cols);
}

void TermScreen::leave_alt_screen() {
  if (!alt_save) return;
  grid = std::move(alt_save->grid);
  cursor_row = alt_save->cursor_row;
  cursor_col = alt_save->cursor_col;
  alt_save.reset();
}

void TermScreen::resize(std::size_t new_cols, std::size_t new_rows) {
  fit_grid(grid, new_cols, new_rows);
  rows = new_rows;
  cols = new_cols;
  scroll_top = 0;
  scroll_bottom = rows;
  cursor_row = std::min(cursor_row, last_row());
  cursor_col = std::min(cursor_col, last_col());
  reset_tab_stops();
  if (alt_save) {
    fit_grid(alt_save->grid, cols, rows);
    alt_save->cursor_row = std::min(alt_save->cursor_row, last_row());
    alt_save->cursor_col = std::min(alt_save->cursor_col, last_col());
  }
}

}  // namespace quill::term
