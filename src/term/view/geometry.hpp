#pragma once
// The terminal view's measures, in the window toolkit's logical points.

#include <cstdint>

namespace quill::term {

// One character cell; both 0 until the frame code has measured the terminal font.
struct CellSize {
  float width = 0;
  float height = 0;

  constexpr bool measured() const { return width > 0 && height > 0; }
  friend constexpr bool operator==(const CellSize&, const CellSize&) = default;
};

// A rectangle from its top-left (x0, y0) to its bottom-right (x1, y1) corner.
struct Rect {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;

  constexpr float width() const { return x1 - x0; }
  constexpr float height() const { return y1 - y0; }
    // Edges included.
  constexpr bool contains(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// A grid size in cells, as the session hears of it.
struct GridSize {
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;

  friend constexpr bool operator==(const GridSize&, const GridSize&) = default;
};

}  // namespace quill::term
