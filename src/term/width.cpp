#include "term/width.hpp"

#include <array>
#include <cstdint>

#include <utf8proc.h>

namespace quill::term {

namespace {

int library_width(char32_t c) {
  if (c > 0x10FFFF) return 1;
  const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
  return w < 0 ? 1 : (w > 2 ? 2 : w);
}

// The library's answers for the first two planes (the emoji among them), asked once at
// start-up: text of other scripts asks for every character, and a byte load is far cheaper than
// the library's property lookup.
const std::array<std::uint8_t, 0x20000> table_widths = [] {
  std::array<std::uint8_t, 0x20000> table{};
  for (char32_t c = 0; c < 0x20000; ++c) table[c] = static_cast<std::uint8_t>(library_width(c));
  return table;
}();

}  // namespace

int lookup_width(char32_t c) { return c < 0x20000 ? table_widths[c] : library_width(c); }

bool drawable_mark(char32_t c) {
  if (c > 0xFFFF) return false;
  const utf8proc_category_t cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  // Variation selectors are Mn too, but select a presentation rather than draw anything.
  const bool selector = c >= 0xFE00 && c <= 0xFE0F;
  return (cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_ME) && !selector;
}

}  // namespace quill::term
