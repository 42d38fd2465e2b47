// libFuzzer target: any bytes, on a screen of any size, fed whole and fed in two reads, must
// keep the screen's invariants and give the same screen both ways.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "term/parser.hpp"

namespace {

bool invariants_hold(const quill::term::TermScreen& s) {
  if (s.grid.size() != s.rows || s.scroll_bottom > s.rows || s.cursor_col > s.cols) return false;
  if (s.rows > 0 && s.cursor_row >= s.rows) return false;
  for (const auto& row : s.grid) {
    if (row.size() != s.cols) return false;
  }
  if (s.alt_save) {
    if (s.alt_save->grid.size() != s.rows) return false;
    for (const auto& row : s.alt_save->grid) {
      if (row.size() != s.cols) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t rows = data[0] % 64;
  const std::size_t cols = data[1];
  std::span<const std::uint8_t> bytes(data + 3, size - 3);
  const std::size_t cut = bytes.empty() ? 0 : data[2] * bytes.size() / 256;

  quill::term::TermScreen whole = quill::term::new_grid(rows, cols);
  quill::term::TermParser whole_parser;
  quill::term::feed(whole_parser, whole, bytes);

  quill::term::TermScreen split = quill::term::new_grid(rows, cols);
  quill::term::TermParser split_parser;
  quill::term::feed(split_parser, split, bytes.first(cut));
  if (!invariants_hold(split)) std::abort();
  quill::term::feed(split_parser, split, bytes.subspan(cut));

  if (!invariants_hold(whole) || !invariants_hold(split)) std::abort();
  if (whole.grid != split.grid || whole.cursor_row != split.cursor_row || whole.cursor_col != split.cursor_col) {
    std::abort();
  }
  // The view would now fit the screen to its window.
  whole.resize(20 + data[1] % 100, 5 + data[0] % 40);
  if (!invariants_hold(whole)) std::abort();
  return 0;
}
