#include "term/text.hpp"

#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "term/line_drawing.hpp"
#include "term/pen.hpp"
#include "term/width.hpp"
#include "text/utf8.hpp"

namespace quill::term {

using text::decode_utf8;
using text::Utf8Step;

namespace {

constexpr std::uint8_t esc = 0x1B;

}  // namespace

namespace {

// Overwriting one half of a wide character leaves the other half blank, as in xterm.
void split_wide_at(Row& row, std::size_t col) {
  if (col < row.size() && row[col].ch == wide_continuation && col > 0) row[col - 1].ch = U' ';
}
void split_wide_after(Row& row, std::size_t end) {
  if (end < row.size() && row[end].ch == wide_continuation) row[end].ch = U' ';
}

// A zero-width character joins the character left of the cursor (the one just printed).
void attach_mark(TermScreen& s, char32_t c) {
  if (!drawable_mark(c) || s.cursor_row >= s.rows || s.cursor_col == 0 || s.cols == 0) return;
  Row& row = s.grid[s.cursor_row];
  std::size_t col = std::min(s.cursor_col, s.cols) - 1;
  if (row[col].ch == wide_continuation && col > 0) --col;
  if (row[col].mark == 0) row[col].mark = static_cast<std::uint16_t>(c);
}

}  // namespace

void TermScreen::put_char(char32_t c, int width) {
  const std::size_t w = width == 2 && cols >= 2 ? 2 : 1;
  // A wide character that does not fit the row's last cell goes to the next row whole.
  if (cursor_col >= cols || (w == 2 && cursor_col + 1 >= cols)) {
    cursor_col = 0;
    line_feed();
  }
  if (cursor_row < rows && cursor_col < cols) {
    Row& row = grid[cursor_row];
    const std::size_t col = cursor_col;
    split_wide_at(row, col);
    if (insert_mode) {
      auto at = row.begin() + static_cast<std::ptrdiff_t>(col);
      std::move_backward(at, row.end() - static_cast<std::ptrdiff_t>(w), row.end());
      // A wide character pushed half off the row leaves its first half blank.
      if (char_width(row[cols - 1].ch) == 2) row[cols - 1].ch = U' ';
    } else {
      split_wide_after(row, col + w);
    }
    row[col] = pen_cell(c);
    if (w == 2) row[col + 1] = pen_cell(static_cast<char32_t>(wide_continuation));
  }
  // A screen without columns keeps its cursor in column 0.
  if (cols > 0) cursor_col += w;
}

void TermScreen::print(char32_t c) {
  if (line_drawing) c = line_drawing_char(c);
  const int width = char_width(c);
  if (width == 0) {
    attach_mark(*this, c);
    return;
  }
  last_printed = c;
  put_char(c, width);
}

void TermScreen::repeat_last(std::size_t n) {
  if (last_printed == 0) return;
  const int width = char_width(last_printed);
  for (std::size_t i = 0; i < n; ++i) put_char(last_printed, width);
}

void TermScreen::execute(std::uint8_t byte) {
  switch (byte) {
    case 0x08:  // BS
      cancel_wrap();
      if (cursor_col > 0) --cursor_col;
      break;
    case 0x09:  // HT
      tab_forward();
      break;
    case 0x0D:  // CR
      cursor_col = 0;
      break;
    case 0x0A:  // LF
    case 0x0B:  // VT
    case 0x0C:  // FF
      cancel_wrap();
      line_feed();
      break;
    default:  // everything else of C0 and every C1 value is ignored
      break;
  }
}

GroundRun write_ground_text(TermScreen& screen, const std::uint8_t* p, const std::uint8_t* end) {
  const std::uint8_t* const begin = p;
  while (p < end) {
    const std::uint8_t b = *p;
    if (b < 0x20) {
      if (b == esc) return {static_cast<std::size_t>(p - begin), true};
      screen.execute(b);
      ++p;
      continue;
    }
    if (screen.cursor_col < screen.cols && screen.cursor_row < screen.rows && screen.plain_print()) {
      // Printable characters of one column written straight into the row, as far as it
      // reaches; anything else (controls, other widths, invalid or cut-off UTF-8, encoded C1)
      // is left to the steps below.
      Row& row_cells = screen.grid[screen.cursor_row];
      Cell* row = row_cells.data();
      const PackedPen pen = PackedPen::of(screen);
      std::size_t col = screen.cursor_col;
      const std::size_t start_col = col;
      const std::size_t cols = screen.cols;
      std::uint32_t last = 0;
      const bool starts_on_continuation = row[col].ch == wide_continuation;
      while (col < cols && p < end) {
        std::uint32_t c = *p;
        if (c >= 0x20 && c < 0x80) {
          ++p;
        } else if (c >= 0x80) {
          const Utf8Step step = decode_utf8(p, end);
          if (step.kind != Utf8Step::Kind::Char || step.value < 0xA0) break;
          c = static_cast<std::uint32_t>(step.value);
          const int width = char_width(c);
          if (width == 2 && col + 1 < cols) {
            // A wide character and its continuation, as put_char writes them.
            pen.write(row + col, c);
            pen.write(row + col + 1, wide_continuation);
            p += step.length;
            last = c;
            col += 2;
            continue;
          }
          if (width != 1) break;
          p += step.length;
        } else {
          break;
        }
        pen.write(row + col, c);
        last = c;
        ++col;
      }
      if (col != start_col) {
        if (starts_on_continuation && start_col > 0) row[start_col - 1].ch = U' ';
        split_wide_after(row_cells, col);
        screen.last_printed = last;
      }
      screen.cursor_col = col;
      if (p == end || col == cols) continue;
      if (*p < 0x20) continue;
    }
    // One character at the pending-wrap position, or one that the run above stopped at.
    if (*p < 0x80) {
      screen.print(*p);
      ++p;
      continue;
    }
    const Utf8Step step = decode_utf8(p, end);
    switch (step.kind) {
      case Utf8Step::Kind::Char:
        write_char(screen, step.value);
        p += step.length;
        break;
      case Utf8Step::Kind::Invalid:
        if (step.length == 1 && *p < 0xA0) {
          screen.execute(*p);  // 8-bit C1 controls are never interpreted
        } else {
          screen.print(U'\uFFFD');
        }
        p += step.length;
        break;
      case Utf8Step::Kind::Incomplete: return {static_cast<std::size_t>(p - begin), false};
    }
  }
  return {static_cast<std::size_t>(p - begin), false};
}

void write_text_to_screen(TermScreen& screen, std::string_view text) {
  auto p = reinterpret_cast<const std::uint8_t*>(text.data());
  auto end = p + text.size();
  while (p < end) {
    GroundRun run = write_ground_text(screen, p, end);
    p += run.consumed;
    if (p == end) break;
    if (run.at_escape) {
      // A text run holds no ESC; one given here is a control character like any other.
      screen.execute(*p);
      ++p;
    } else {
      // The text ends inside a character: nothing will complete it.
      screen.print(U'\uFFFD');
      break;
    }
  }
}

}  // namespace quill::term
