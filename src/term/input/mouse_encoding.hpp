#pragma once
// One mouse report in the SGR text form (mode 1006) or the classic X10 byte form.

#include <cstdint>
#include <string>

#include "term/input/mouse_tracker.hpp"

namespace quill::term {

// Button 0 left, 1 middle, 2 right, 3 no button (motion), 64 and 65 the wheel; motion adds 32.
// Column and row are 0-based.
std::string encode_mouse(std::uint8_t button, std::uint16_t col, std::uint16_t row, MouseReportKind kind, bool sgr);

// The same, appended to `out`.
void append_mouse_report(std::string& out, std::uint8_t button, std::uint16_t col, std::uint16_t row,
                         MouseReportKind kind, bool sgr);

}  // namespace quill::term
