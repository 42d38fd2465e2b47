#include "term/screen.hpp"

namespace quill::term {

namespace {

// 38 and 48: "5;n" or "2;r;g;b" after them, else only the introducer is used up.
std::size_t extended_color(std::span<const std::uint16_t> v, std::size_t i, TermColor& slot) {
  if (i + 2 < v.size() && v[i + 1] == 5) {
    slot = TermColor::indexed(static_cast<std::uint8_t>(v[i + 2]));
    return 3;
  }
  if (i + 4 < v.size() && v[i + 1] == 2) {
    slot = TermColor::rgb(static_cast<std::uint8_t>(v[i + 2]), static_cast<std::uint8_t>(v[i + 3]),
                          static_cast<std::uint8_t>(v[i + 4]));
    return 5;
  }
  return 1;
}

}  // namespace

void apply_sgr(TermScreen& s, std::span<const std::uint16_t> v) {
  std::size_t i = 0;
  while (i < v.size()) {
    const std::uint16_t value = v[i];
    std::size_t used = 1;
    if (value >= 30 && value <= 37) {
      s.pen_fg = TermColor::indexed(static_cast<std::uint8_t>(value - 30));
    } else if (value >= 40 && value <= 47) {
      s.pen_bg = TermColor::indexed(static_cast<std::uint8_t>(value - 40));
    } else if (value >= 90 && value <= 97) {
      s.pen_fg = TermColor::indexed(static_cast<std::uint8_t>(value - 82));
    } else if (value >= 100 && value <= 107) {
      s.pen_bg = TermColor::indexed(static_cast<std::uint8_t>(value - 92));
    } else {
      switch (value) {
        case 0:
          s.pen_fg = TermColor::default_color();
          s.pen_bg = TermColor::default_color();
          s.pen_bold = false;
          s.pen_reverse = false;
          break;
        case 1:
          s.pen_bold = true;
          break;
        case 7:
          s.pen_reverse = true;
          break;
        case 22:
          s.pen_bold = false;
          break;
        case 27:
          s.pen_reverse = false;
          break;
        case 38:
          used = extended_color(v, i, s.pen_fg);
          break;
        case 39:
          s.pen_fg = TermColor::default_color();
          break;
        case 48:
          used = extended_color(v, i, s.pen_bg);
          break;
        case 49:
          s.pen_bg = TermColor::default_color();
          break;
        default:  // no dim, italic, underline, blink, hidden or strike-through
          break;
      }
    }
    i += used;
  }
}

}  // namespace quill::term
