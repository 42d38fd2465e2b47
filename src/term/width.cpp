#include "term/width.hpp"

#include <utf8proc.h>

namespace quill::term {

int lookup_width(char32_t c) {
  if (c > 0x10FFFF) return 1;
  const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
  return w < 0 ? 1 : (w > 2 ? 2 : w);
}

bool drawable_mark(char32_t c) {
  if (c > 0xFFFF) return false;
  const utf8proc_category_t cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  // Variation selectors are Mn too, but select a presentation rather than draw anything.
  const bool selector = c >= 0xFE00 && c <= 0xFE0F;
  return (cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_ME) && !selector;
}

}  // namespace quill::term
