#include "term/text.hpp"

#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "term/pen.hpp"
#include "text/utf8.hpp"

namespace quill::term {

using text::decode_utf8;
using text::Utf8Step;

namespace {

constexpr std::uint8_t esc = 0x1B;

}  // namespace

void TermScreen::print(char32_t c) {
  if (cursor_col >= cols) {
    cursor_col = 0;
    line_feed();
  }
  if (cursor_row < rows && cursor_col < cols) grid[cursor_row][cursor_col] = pen_cell(c);
  // A screen without columns keeps its cursor in column 0.
  if (cols > 0) ++cursor_col;
}

void TermScreen::execute(std::uint8_t byte) {
  switch (byte) {
    case 0x08:  // BS
      if (cursor_col > 0) --cursor_col;
      break;
    case 0x09: {  // HT: tab stops at every eighth column
      std::size_t next = (cursor_col / 8) * 8 + 8;
      cursor_col = next < cols ? next : last_col();
      break;
    }
    case 0x0D:  // CR
      cursor_col = 0;
      break;
    case 0x0A:  // LF
    case 0x0B:  // VT
    case 0x0C:  // FF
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
    if (screen.cursor_col < screen.cols && screen.cursor_row < screen.rows) {
      // Printable characters written straight into the row, as far as it reaches; anything
      // else (controls, invalid or cut-off UTF-8, encoded C1) is left to the steps below.
      Cell* row = screen.grid[screen.cursor_row].data();
      const PackedPen pen = PackedPen::of(screen);
      std::size_t col = screen.cursor_col;
      const std::size_t cols = screen.cols;
      while (col < cols && p < end) {
        std::uint32_t c = *p;
        if (c >= 0x20 && c < 0x80) {
          ++p;
        } else if (c >= 0x80) {
          const Utf8Step step = decode_utf8(p, end);
          if (step.kind != Utf8Step::Kind::Char || step.value < 0xA0) break;
          c = static_cast<std::uint32_t>(step.value);
          p += step.length;
        } else {
          break;
        }
        pen.write(row + col, c);
        ++col;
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
