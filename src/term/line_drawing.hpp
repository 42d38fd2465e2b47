#pragma once
// The DEC special graphics set (ESC ( 0 in G0), as xterm maps it to Unicode: the box-drawing
// characters curses draws its boxes and lines with, and a few symbols.

#include <array>

namespace quill::term {

inline constexpr char32_t line_drawing_first = 0x5F;
inline constexpr char32_t line_drawing_last = 0x7E;

// clang-format off
inline constexpr std::array<char32_t, line_drawing_last - line_drawing_first + 1> line_drawing_table{
    U' ',                                                       // _ blank
    U'\u25C6', U'\u2592', U'\u2409', U'\u240C', U'\u240D', U'\u240A', U'\u00B0', U'\u00B1',  // ` a b c d e f g
    U'\u2424', U'\u240B', U'\u2518', U'\u2510', U'\u250C', U'\u2514', U'\u253C', U'\u23BA',  // h i j k l m n o
    U'\u23BB', U'\u2500', U'\u23BC', U'\u23BD', U'\u251C', U'\u2524', U'\u2534', U'\u252C',  // p q r s t u v w
    U'\u2502', U'\u2264', U'\u2265', U'\u03C0', U'\u2260', U'\u00A3', U'\u00B7',             // x y z { | } ~
};
// clang-format on

// The character c stands for while G0 holds the line-drawing set.
constexpr char32_t line_drawing_char(char32_t c) {
  return c >= line_drawing_first && c <= line_drawing_last ? line_drawing_table[c - line_drawing_first] : c;
}

}  // namespace quill::term
