#pragma once
// MouseTracker: what mouse reporting remembers between frames (a held button, the last reported
// cell, partial wheel distance, where a touch press began).

#include <cstdint>
#include <optional>
#include <utility>

#include "term/input/frame_input.hpp"

namespace quill::term {

enum class MouseReportKind : std::uint8_t { Press = 0, Release = 1, Motion = 2 };

struct MouseTracker {
  std::optional<Point> touch_origin;
  float wheel_accum = 0;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> last_cell;  // (column, row)
  bool button_held = false;
  std::uint8_t held_button = 0;  // 0 left, 1 middle, 2 right

    // Forgets everything: the gate closed, or a fresh screen was installed.
  void reset() { *this = MouseTracker{}; }
};

}  // namespace quill::term
