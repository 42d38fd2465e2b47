#include "term/view/paint.hpp"

#include <algorithm>

#include "term/view/palette.hpp"

namespace quill::term {

namespace {

struct Colors {
  Rgba fg;
  Rgba bg;

    // The colour of a cell's background: its bg field, or its fg field when reversed.
  Rgba background(const Cell& c) const {
    return c.reverse ? resolve_color(c.fg, ColorSlot::Foreground, fg, bg)
                     : resolve_color(c.bg, ColorSlot::Background, fg, bg);
  }

    // The colour of a cell's text; bold brightens it unless the cell is reversed.
  Rgba text(const Cell& c) const {
    if (c.reverse) return resolve_color(c.bg, ColorSlot::Background, fg, bg);
    Rgba t = resolve_color(c.fg, ColorSlot::Foreground, fg, bg);
    if (c.bold) {
      auto up = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::min(v + bold_brightening, 255)); };
      t = {up(t.r), up(t.g), up(t.b), t.a};
    }
    return t;
  }
};

// The colour fields that decide a cell's background, so equal neighbours skip the lookup.
struct BackgroundKey {
  TermColor color;
  bool reversed;
  friend bool operator==(const BackgroundKey&, const BackgroundKey&) = default;
};

BackgroundKey background_key(const Cell& c) { return {c.reverse ? c.fg : c.bg, c.reverse}; }

// One rectangle per run of equal background that is not the default.
void paint_backgrounds(Painter& painter, const Row& row, std::size_t cols, const Colors& colors, float left, float y,
                       CellSize cell) {
  const std::size_t n = std::min(cols, row.size());
  std::size_t run_start = 0;
  Rgba run_color = colors.bg;
  BackgroundKey last_key{TermColor::default_color(), false};  // the blank cell's
  auto flush = [&](std::size_t end) {
    if (end > run_start && run_color != colors.bg) {
      painter.fill_rect(left + static_cast<float>(run_start) * cell.width, y,
                        left + static_cast<float>(end) * cell.width, y + cell.height, run_color);
    }
  };
  for (std::size_t c = 0; c < n; ++c) {
    const BackgroundKey key = background_key(row[c]);
    if (key == last_key) continue;
    last_key = key;
    const Rgba color = colors.background(row[c]);
    if (color == run_color) continue;
    flush(c);
    run_start = c;
    run_color = color;
  }
  flush(n);
}

// One glyph per cell that holds neither a space nor the second half of a wide character, and
// its combining mark over it.
void paint_glyphs(Painter& painter, const Row& row, std::size_t cols, const Colors& colors, float left, float y,
                  CellSize cell) {
  const std::size_t n = std::min(cols, row.size());
  for (std::size_t c = 0; c < n; ++c) {
    const Cell& cl = row[c];
    if (cl.ch == wide_continuation || (cl.ch == U' ' && cl.mark == 0)) continue;
    const float x = left + static_cast<float>(c) * cell.width;
    const Rgba text = colors.text(cl);
    if (cl.ch != U' ') painter.glyph(x, y, static_cast<char32_t>(cl.ch), text);
    if (cl.mark != 0) painter.mark(x, y, static_cast<char32_t>(cl.mark), text);
  }
}

// Whether a row paints nothing: no cell has a background of its own or a glyph. Most rows of a
// shell's screen are such, and a large window has thousands of cells in each frame's rows.
bool blank_row(const Row& row, std::size_t cols) {
  const std::size_t n = std::min(cols, row.size());
  return std::all_of(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(n), [](const Cell& c) {
    return !c.reverse && c.bg.is_default() && (c.ch == U' ' || c.ch == wide_continuation) && c.mark == 0;
  });
}

}  // namespace

void paint_screen(Painter& painter, const TermScreen& screen, Rect area, CellSize cell, Rgba default_fg,
                  Rgba default_bg) {
  if (!(cell.width > 0)) return;
  const Colors colors{resolve_color(TermColor::default_color(), ColorSlot::Foreground, default_fg, default_bg),
                      resolve_color(TermColor::default_color(), ColorSlot::Background, default_fg, default_bg)};
  const std::size_t rows = std::min(screen.rows, screen.grid.size());
  for (std::size_t r = 0; r < rows; ++r) {
    if (blank_row(screen.grid[r], screen.cols)) continue;
    const float y = area.y0 + static_cast<float>(r) * cell.height;
    paint_backgrounds(painter, screen.grid[r], screen.cols, colors, area.x0, y, cell);
    paint_glyphs(painter, screen.grid[r], screen.cols, colors, area.x0, y, cell);
  }
    // The cursor block over the glyph; none in the pending-wrap column.
  if (screen.cursor_visible && screen.cursor_row < screen.rows && screen.cursor_col < screen.cols) {
    const float x = area.x0 + static_cast<float>(screen.cursor_col) * cell.width;
    const float y = area.y0 + static_cast<float>(screen.cursor_row) * cell.height;
    painter.fill_rect_premultiplied(x, y, x + cell.width, y + cell.height, cursor_block_color);
  }
}

}  // namespace quill::term
