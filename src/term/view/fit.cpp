#include "term/view/fit.hpp"

#include <algorithm>
#include <cmath>

namespace quill::term {

namespace {

// floor(length / cell), clamped to 0..65535, then raised to the minimum.
std::uint16_t fitted_count(float length, float cell, std::uint16_t minimum) {
  const double count = std::floor(static_cast<double>(length) / static_cast<double>(cell));
    // NaN (an unusable area) fails every comparison and ends up at the minimum.
  const double clamped = count >= 0 ? std::min(count, 65535.0) : 0.0;
  return std::max(static_cast<std::uint16_t>(clamped), minimum);
}

}  // namespace

GridSize fitted_size(CellSize cell, Rect area) {
  return {fitted_count(area.width(), cell.width, min_fit_cols), fitted_count(area.height(), cell.height, min_fit_rows)};
}

std::optional<GridSize> fit_screen_to_area(TermScreen& screen, CellSize cell, Rect area) {
  if (!cell.measured()) return std::nullopt;
  const GridSize size = fitted_size(cell, area);
  if (size.cols == screen.cols && size.rows == screen.rows) return std::nullopt;
  screen.resize(size.cols, size.rows);
  return size;
}

}  // namespace quill::term
