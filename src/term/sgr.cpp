/*
 * Converts the screen's pen to packed form, applies the values, and writes it back.
 */
#include "term/pen.hpp"
#include "term/screen.hpp"

namespace quill::term {

void apply_sgr(TermScreen& s, std::span<const std::uint16_t> values) {
  PackedPen pen = PackedPen::of(s);
  apply_sgr(pen, values.data(), values.size());
  pen.store_to(s);
}

}  // namespace quill::term
