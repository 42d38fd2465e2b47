/*
 * Builds terminal screens from raw output bytes and turns them back into text and gtest
 * assertions. `screen_after` makes a grid with `new_grid` and runs the bytes through a parser that
 * lives only for that call. `row_text` and `screen_text` render cells as UTF-8 so tests can
 * compare plain strings. `label_rows` stamps each row with its index so scrolling can be followed.
 * `invariants_hold` and `same_screen` return an AssertionResult, so a failed check reports the
 * reason it failed.
 */
#pragma once
// Helpers for terminal tests: building a screen from output bytes, reading rows back as text,
// and checking the screen's invariants.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "term/parser.hpp"
#include "term/screen.hpp"
#include "text/utf8.hpp"

namespace quill::term::testing {

inline std::string utf8(char32_t c) {
  std::string out;
  text::append_utf8(out, c);
  return out;
}

// The characters of row r as UTF-8 (the second cell of a wide character adds nothing, a mark
// follows its character), trailing blanks removed.
inline std::string row_text(const TermScreen& s, std::size_t r) {
  std::string out;
  // `at` throws std::out_of_range for a row past the grid, where `[]` would not be checked.
  for (const Cell& c : s.grid.at(r)) {
    if (c.ch != wide_continuation) out += utf8(static_cast<char32_t>(c.ch));
    if (c.mark != 0) out += utf8(static_cast<char32_t>(c.mark));
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Every row joined with "|", trailing blanks of each row removed.
inline std::string screen_text(const TermScreen& s) {
  std::string out;
  for (std::size_t r = 0; r < s.grid.size(); ++r) {
    // The separator goes only between rows, so rows "a", "" and "b" give "a||b".
    if (r > 0) out += '|';
    out += row_text(s, r);
  }
  return out;
}

inline void feed_all(TermScreen& s, std::string_view bytes) {
  // The parser is local, so an escape sequence cut off at the end of `bytes` is lost, not carried
  // into a later call.
  TermParser parser;
  feed(parser, s, bytes);
}

inline TermScreen screen_after(std::size_t rows, std::size_t cols, std::string_view bytes) {
  // Starts from the grid `new_grid` builds, so any state the bytes leave alone keeps its initial
  // value.
  TermScreen s = new_grid(rows, cols);
  feed_all(s, bytes);
  return s;
}

// Rows labelled "r0", "r1", ... so moved rows can be recognised.
inline void label_rows(TermScreen& s) {
  for (std::size_t r = 0; r < s.rows; ++r) {
    std::string label = "r" + std::to_string(r);
    // The label is clipped to the width: on a two-column screen row 10 shows only "r1".
    for (std::size_t c = 0; c < label.size() && c < s.cols; ++c) s.grid[r][c].ch = static_cast<unsigned char>(label[c]);
  }
}

inline ::testing::AssertionResult invariants_hold(const TermScreen& s) {
  // Shape is checked first, since every later check assumes rows and cells of the stated size.
  if (s.grid.size() != s.rows) {
    return ::testing::AssertionFailure() << "grid has " << s.grid.size() << " rows, not " << s.rows;
  }
  for (std::size_t r = 0; r < s.grid.size(); ++r) {
    if (s.grid[r].size() != s.cols) {
      return ::testing::AssertionFailure() << "row " << r << " has " << s.grid[r].size() << " cells";
    }
  }
  if (s.scroll_bottom > s.rows) return ::testing::AssertionFailure() << "scroll_bottom " << s.scroll_bottom;
  // A cursor column equal to `cols` passes, one past the last cell; only greater values fail.
  if (s.cursor_col > s.cols) return ::testing::AssertionFailure() << "cursor_col " << s.cursor_col;
  // With zero rows no cursor row can be inside the grid, so the row is not checked then.
  if (s.rows > 0 && s.cursor_row >= s.rows) {
    return ::testing::AssertionFailure() << "cursor_row " << s.cursor_row;
  }
  if (s.alt_save) {
    // A saved alternate grid must have the current dimensions, as a resize must also apply to it.
    if (s.alt_save->grid.size() != s.rows) return ::testing::AssertionFailure() << "saved grid rows";
    for (const Row& row : s.alt_save->grid) {
      if (row.size() != s.cols) return ::testing::AssertionFailure() << "saved row size";
    }
  }
  return ::testing::AssertionSuccess();
}

// Screens compared field by field, with a readable difference.
inline ::testing::AssertionResult same_screen(const TermScreen& a, const TermScreen& b) {
  if (a.grid != b.grid) {
    auto failure = ::testing::AssertionFailure() << "grids differ:\n" << screen_text(a) << "\n" << screen_text(b);
    // Only the overlapping rows and columns are searched. Grids that differ only in size report
    // both texts and no cell.
    for (std::size_t r = 0; r < std::min(a.grid.size(), b.grid.size()); ++r) {
      for (std::size_t c = 0; c < std::min(a.grid[r].size(), b.grid[r].size()); ++c) {
        const Cell& x = a.grid[r][c];
        const Cell& y = b.grid[r][c];
        if (x == y) continue;
        // `std::hex` stays on for the rest of the message, so mark and colours print in hex too.
        // Only the first byte of each colour is shown.
        return failure << "\nfirst at row " << r << " col " << c << ": U+" << std::hex << x.ch << " mark " << x.mark
                       << " fg " << int{x.fg.data[0]} << " bg " << int{x.bg.data[0]} << " against U+" << y.ch
                       << " mark " << y.mark << " fg " << int{y.fg.data[0]} << " bg " << int{y.bg.data[0]};
      }
    }
    return failure;
  }
  if (a.cursor_row != b.cursor_row || a.cursor_col != b.cursor_col) {
    return ::testing::AssertionFailure() << "cursor (" << a.cursor_row << "," << a.cursor_col << ") vs ("
                                         << b.cursor_row << "," << b.cursor_col << ")";
  }
  // The rest of the state is compared here. The saved alternate screen is only checked for
  // presence at this point.
  bool same = a.saved_cursor == b.saved_cursor && a.rows == b.rows && a.cols == b.cols &&
              a.scroll_top == b.scroll_top && a.scroll_bottom == b.scroll_bottom && a.pen_fg == b.pen_fg &&
              a.pen_bg == b.pen_bg && a.cursor_visible == b.cursor_visible && a.pen_bold == b.pen_bold &&
              a.pen_reverse == b.pen_reverse && a.mouse_click == b.mouse_click && a.mouse_drag == b.mouse_drag &&
              a.mouse_motion == b.mouse_motion && a.mouse_sgr == b.mouse_sgr && a.app_cursor == b.app_cursor &&
              a.app_keypad == b.app_keypad && a.bracketed_paste == b.bracketed_paste &&
              a.insert_mode == b.insert_mode && a.line_drawing == b.line_drawing &&
              a.last_printed == b.last_printed && a.tab_stops == b.tab_stops &&
              a.alt_save.has_value() == b.alt_save.has_value();
  if (same && a.alt_save) {
    // Saved screens are compared by grid and cursor only.
    same = a.alt_save->grid == b.alt_save->grid && a.alt_save->cursor_row == b.alt_save->cursor_row &&
           a.alt_save->cursor_col == b.alt_save->cursor_col;
  }
  if (!same) return ::testing::AssertionFailure() << "screen state differs beyond grid and cursor";
  return ::testing::AssertionSuccess();
}

}  // namespace quill::term::testing
