#pragma once
// Character widths as programs count them (wcwidth): 0 for combining marks, variation selectors
// and joiners, 2 for East Asian wide characters and emoji, 1 for the rest. The widths come from
// utf8proc, so they follow the Unicode release it was built for rather than a table kept here.

#include <cstdint>

namespace quill::term {

int lookup_width(char32_t c);

// Everything below U+0300 (ASCII, Latin-1 and the Latin extensions) is one column, without a
// lookup; the text fast paths depend on it.
inline int char_width(char32_t c) { return c < 0x300 ? 1 : lookup_width(c); }

// Whether a zero-width character is a mark drawn over the character before it (rather than
// a selector or joiner, which changes nothing the faces here can show) and fits a cell's mark.
bool drawable_mark(char32_t c);

}  // namespace quill::term
