#include "term/input/mouse_reports.hpp"

#include <algorithm>
#include <cmath>

#include "term/input/mouse_encoding.hpp"

namespace quill::term {

namespace {

using CellPos = std::pair<std::uint16_t, std::uint16_t>;  // (column, row)

struct Frame {
  MouseTracker& tracker;
  const TermScreen& screen;
  const FrameInput& input;
  Rect area;
  CellSize cell;
  std::string out;

  void report(std::uint8_t button, CellPos at, MouseReportKind kind) {
    append_mouse_report(out, button, at.first, at.second, kind, screen.mouse_sgr);
  }
};

// floor((v - origin) / size), clamped to 0..count-1, so a point outside maps to the edge.
std::uint16_t cell_index(float v, float origin, float size, std::size_t count) {
  const double i = std::floor((static_cast<double>(v) - origin) / size);
  const double last = static_cast<double>(std::min<std::size_t>(count, 65536) - 1);
  return static_cast<std::uint16_t>(i >= 0 ? std::min(i, last) : 0.0);
}

CellPos cell_at(const Frame& f, Point p) {
  return {cell_index(p.x, f.area.x0, f.cell.width, f.screen.cols),
          cell_index(p.y, f.area.y0, f.cell.height, f.screen.rows)};
}

// Wheel distance in points, reported a step at a time, at most three times a frame.
void report_wheel(Frame& f, CellPos at) {
  float sum = 0;
  for (const WheelEvent& w : f.input.wheel) {
    switch (w.unit) {
      case WheelUnit::Point: sum += w.dy; break;
      case WheelUnit::Line: sum += w.dy * f.cell.height; break;
      case WheelUnit::Page: sum += w.dy * f.area.height(); break;
    }
  }
  MouseTracker& t = f.tracker;
  if (sum != 0) t.wheel_accum += sum;
  const float step = std::max(3 * f.cell.height, 30.0f);
  int reports = 0;
  while (reports < max_wheel_reports && std::fabs(t.wheel_accum) >= step) {
    const bool up = t.wheel_accum > 0;
    f.report(up ? 64 : 65, at, MouseReportKind::Press);
    t.wheel_accum += up ? -step : step;
    ++reports;
  }
  if (reports == max_wheel_reports) t.wheel_accum = 0;
}

// The first press of this frame among primary, middle and secondary.
std::optional<std::uint8_t> pressed_button(const FrameInput& input, bool secondary_opens_menu) {
  if (input.pressed[0]) return 0;
  if (input.pressed[1]) return 1;
  if (input.pressed[2] && !secondary_opens_menu) return 2;
  return std::nullopt;
}

// While held: a touch stays on its cell until the finger has moved far enough; a release
// ends the hold, otherwise a change of cell is a motion report.
void report_held(Frame& f, Point pos, CellPos at) {
  MouseTracker& t = f.tracker;
  if (t.touch_origin) {
    if (std::hypot(pos.x - t.touch_origin->x, pos.y - t.touch_origin->y) < touch_slop) {
      at = cell_at(f, *t.touch_origin);
    } else {
      t.touch_origin.reset();
    }
  }
  if (f.input.any_released()) {
    t.button_held = false;
    f.report(t.held_button, at, MouseReportKind::Release);
  } else if (t.last_cell != at) {
    t.last_cell = at;
    f.report(t.held_button, at, MouseReportKind::Motion);
  }
}

}  // namespace

std::string gather_mouse_reports(MouseTracker& tracker, const TermScreen& screen, const FrameInput& input, Rect area,
                                 CellSize cell, bool secondary_opens_menu) {
    // No mouse mode, no reports (1006 alone chooses a form, not a mode).
  if (!screen.mouse_click && !screen.mouse_drag && !screen.mouse_motion) {
    tracker.button_held = false;
    return {};
  }
    // A position and a measured cell, on a grid that has cells.
  const std::optional<Point> pos = input.pointer ? input.pointer : input.interaction;
  if (!pos || !cell.measured() || screen.cols == 0 || screen.rows == 0) return {};

  Frame f{tracker, screen, input, area, cell, {}};
    // Inside the area, and no other layer under the latest pointer position.
  const bool inside = area.contains(pos->x, pos->y) && !(input.pointer && input.pointer_over_layer);
    // The cell, or the nearest edge cell.
  const CellPos at = cell_at(f, *pos);

  if (inside) report_wheel(f, at);
  if (!tracker.button_held && inside) {
    if (auto button = pressed_button(input, secondary_opens_menu)) {
      tracker.button_held = true;
      tracker.held_button = *button;
      tracker.last_cell = at;
      tracker.touch_origin = input.touch_active ? pos : std::nullopt;
      f.report(*button, at, MouseReportKind::Press);
    } else if (screen.mouse_motion && input.pointer && tracker.last_cell != at) {
            // Motion with no button held, in mode 1003 only, where the pointer is now: once
            // the window has forgotten the pointer (it left), the place of the last press is
            // no motion.
      tracker.last_cell = at;
      f.report(3, at, MouseReportKind::Motion);
    }
  }
    // A held button (also the one pressed just now); presses while one is held are not reported.
  if (tracker.button_held) report_held(f, *pos, at);
  return std::move(f.out);
}

}  // namespace quill::term
