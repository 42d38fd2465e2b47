#pragma once
// Fitting: the grid follows the size of the area the window gives the terminal.

#include <optional>

#include "term/screen.hpp"
#include "term/view/geometry.hpp"

namespace quill::term {

inline constexpr std::uint16_t min_fit_cols = 20;
inline constexpr std::uint16_t min_fit_rows = 5;

// The grid size that fills `area` with whole cells: at least 20 x 5, at most 65535 each way.
GridSize fitted_size(CellSize cell, Rect area);

// Resizes the screen to the fitted size when its cell counts differ from it, and then gives the
// new size, which the caller passes on to the session (`SessionInput::resize`). Gives nothing
// when the counts are unchanged or the cell is not measured yet: the session hears of a size
// only when it changes.
std::optional<GridSize> fit_screen_to_area(TermScreen& screen, CellSize cell, Rect area);

}  // namespace quill::term
