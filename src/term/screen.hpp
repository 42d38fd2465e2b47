#pragma once
// TermScreen: the terminal's whole state as the program sees it: a grid of cells, the cursor
// (with its pending-wrap column), the pen, the scroll region, the saved cursor, the saved main
// screen while the alternate screen is shown, and the cursor and mouse-report modes.
// There is no scroll-back: a row scrolled off the top of the region is gone.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "term/cell.hpp"
#include "term/color.hpp"
#include "term/sequence.hpp"

namespace quill::term {

// A row is its own buffer, so scrolling moves row handles and never the cells inside them.
using Row = std::vector<Cell>;
using Grid = std::vector<Row>;

struct CursorPos {
  std::size_t row = 0;
  std::size_t col = 0;
  friend bool operator==(const CursorPos&, const CursorPos&) = default;
};

// The main screen kept aside while the alternate screen is shown.
struct AltScreenSave {
  Grid grid;
  std::size_t cursor_row = 0;
  std::size_t cursor_col = 0;
};

struct TermScreen {
  std::optional<CursorPos> saved_cursor;
  Grid grid;
  std::optional<AltScreenSave> alt_save;
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::size_t cursor_row = 0;
  std::size_t cursor_col = 0;  // cols means "pending wrap": the last column was just printed
  std::size_t scroll_top = 0;
  std::size_t scroll_bottom = 0;  // exclusive; a region with top >= bottom is empty
  TermColor pen_fg;
  TermColor pen_bg;
  bool cursor_visible = true;
  bool pen_bold = false;
  bool pen_reverse = false;
  bool mouse_click = false;   // mode 1000
  bool mouse_drag = false;    // mode 1002
  bool mouse_motion = false;  // mode 1003
  bool mouse_sgr = false;     // mode 1006

  // Primitives the handlers are built from.
  void scroll_up();
  void scroll_down();
  void line_feed();
  void reverse_index();
  void save_cursor();
  void restore_cursor();
  void enter_alt_screen();
  void leave_alt_screen();
  // Cuts or pads to the new size without reflowing; the region becomes the whole screen.
  void resize(std::size_t new_cols, std::size_t new_rows);

  // Handlers called by the tokenizer.
  void print(char32_t c);
  void execute(std::uint8_t byte);
  void esc_dispatch(const Intermediates& intermediates, std::uint8_t final_byte);
  void csi_dispatch(const CsiParams& params, const Intermediates& intermediates, bool ignore, std::uint8_t final_byte);

  // Several-step forms of the primitives; each gives the same screen as repeating the step.
  void scroll_up_by(std::size_t n);
  void scroll_down_by(std::size_t n);

  // The pen as a cell holding c.
  Cell pen_cell(char32_t c) const { return {static_cast<std::uint32_t>(c), pen_fg, pen_bg, pen_bold, pen_reverse}; }
  std::size_t last_row() const { return rows == 0 ? 0 : rows - 1; }
  std::size_t last_col() const { return cols == 0 ? 0 : cols - 1; }
};

TermScreen new_grid(std::size_t rows, std::size_t cols);

// One run of valid UTF-8 text from the ground state (no ESC in it).
void write_text_to_screen(TermScreen& screen, std::string_view text);

// SGR: the pen changes for the list of parameter values (their first values only).
void apply_sgr(TermScreen& screen, std::span<const std::uint16_t> values);

}  // namespace quill::term
