#pragma once
// Ground-state text: UTF-8 decoding straight into the grid, shared by the parser and
// write_text_to_screen.

#include <cstddef>
#include <cstdint>

#include "term/screen.hpp"

namespace quill::term {

// One decoded character of a text run: C0 and C1 controls are executed, the rest printed.
inline void write_char(TermScreen& screen, char32_t c) {
  if (c < 0x20 || (c >= 0x80 && c < 0xA0)) {
    screen.execute(static_cast<std::uint8_t>(c));
  } else {
    screen.print(c);
  }
}

struct GroundRun {
  std::size_t consumed;  // bytes handled
  bool at_escape;        // stopped on an ESC (not consumed)
};

// Handles bytes from p up to the first ESC or to end. Invalid UTF-8 becomes U+FFFD (a lone
// 0x80-0x9F byte goes to execute instead). An incomplete character at end is left unconsumed
// for the caller to carry; one cut off by an ESC or another byte gives one U+FFFD.
GroundRun write_ground_text(TermScreen& screen, const std::uint8_t* p, const std::uint8_t* end);

}  // namespace quill::term
