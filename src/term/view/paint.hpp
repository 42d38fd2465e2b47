#pragma once
// Painting: the screen's cells as rectangles and glyphs through a Painter, once per frame.

#include "term/screen.hpp"
#include "term/view/geometry.hpp"
#include "term/view/painter.hpp"
#include "term/view/rgba.hpp"

namespace quill::term {

// The block drawn over the cursor's cell, premultiplied by its alpha.
inline constexpr Rgba cursor_block_color{180, 180, 180, 100};
// What bold adds to each of red, green and blue (capped at 255).
inline constexpr int bold_brightening = 40;

// Paints row by row from the top, each row's backgrounds before its glyphs, the cursor last.
// Runs of the default background are left to the area's own fill, blank cells cost nothing and
// nothing is drawn outside the grid. Does nothing before the cell is measured. A screen larger
// than the area is still painted whole from the area's top-left corner.
void paint_screen(Painter& painter, const TermScreen& screen, Rect area, CellSize cell, Rgba default_fg,
                  Rgba default_bg);

}  // namespace quill::term
