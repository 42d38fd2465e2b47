#include "term/input/mouse_encoding.hpp"

#include <algorithm>

namespace quill::term {

void append_mouse_report(std::string& out, std::uint8_t button, std::uint16_t col, std::uint16_t row,
                         MouseReportKind kind, bool sgr) {
    // Motion adds 32 to the button value, in 8 bits.
  const auto value = static_cast<std::uint8_t>(kind == MouseReportKind::Motion ? button + 32 : button);
  if (sgr) {
        // ESC [ < value ; column ; row, M for a press or motion, m for a release.
    out += "\x1b[<";
    out += std::to_string(value);
    out += ';';
    out += std::to_string(static_cast<unsigned>(col) + 1);
    out += ';';
    out += std::to_string(static_cast<unsigned>(row) + 1);
    out += kind == MouseReportKind::Release ? 'm' : 'M';
    return;
  }
    // ESC [ M and three bytes; a release names no button, positions stop at 255.
  const auto code = static_cast<std::uint8_t>(kind == MouseReportKind::Release ? 35 : value + 32);
  out += "\x1b[M";
  out += static_cast<char>(code);
  out += static_cast<char>(std::min(static_cast<unsigned>(col) + 33, 255u));
  out += static_cast<char>(std::min(static_cast<unsigned>(row) + 33, 255u));
}

std::string encode_mouse(std::uint8_t button, std::uint16_t col, std::uint16_t row, MouseReportKind kind, bool sgr) {
  std::string out;
  append_mouse_report(out, button, col, row, kind, sgr);
  return out;
}

}  // namespace quill::term
