#pragma once
// TermScreen: the terminal's whole state as the program sees it: a grid of cells, the cursor
// (with its pending-wrap column), the pen, the scroll region, the tab stops, the saved cursor,
// the saved main screen while the alternate screen is shown, and the modes a program sets (cursor,
// mouse reports, insert, line drawing, application keys, bracketed paste).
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

// What DECSC keeps: the position and the G0 character set, as xterm keeps them together.
struct CursorPos {
  std::size_t row = 0;
  std::size_t col = 0;
  bool line_drawing = false;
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
  bool app_cursor = false;       // mode 1: the cursor keys send their ESC O forms
  bool app_keypad = false;       // ESC = (ESC > resets): the keypad keys send their ESC O forms
  bool bracketed_paste = false;  // mode 2004: a paste is sent between ESC [ 200 ~ and ESC [ 201 ~
  bool insert_mode = false;      // IRM (CSI 4 h): printing shifts the rest of the row right
  bool line_drawing = false;     // G0 is the DEC special graphics set (ESC ( 0)
  char32_t last_printed = 0;     // the last graphic character printed, which REP repeats; 0: none
  std::vector<std::uint8_t> tab_stops;  // one flag a column; every eighth column at start and after a resize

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

  // Handlers called by the parser.
  void print(char32_t c);
  void execute(std::uint8_t byte);
  void esc_dispatch(const Intermediates& intermediates, std::uint8_t final_byte);
  void csi_dispatch(const CsiParams& params, const Intermediates& intermediates, bool ignore, std::uint8_t final_byte);

  // REP: the last graphic character printed n more times.
  void repeat_last(std::size_t n);

  // Several-step forms of the primitives; each gives the same screen as repeating the step.
  void scroll_up_by(std::size_t n);
  void scroll_down_by(std::size_t n);

  // The pen as a cell holding c.
  Cell pen_cell(char32_t c) const { return {static_cast<std::uint32_t>(c), pen_fg, pen_bg, pen_bold, pen_reverse}; }
  // What an erase, insert, delete or scroll leaves: a blank in the pen's colours, so coloured
  // areas are painted by erasing them (the description's bce), without bold or reverse.
  Cell erased_cell() const { return {U' ', pen_fg, pen_bg, false, false}; }
  void erase(Row& row, std::size_t from, std::size_t to) const;
  // Printing in the pending-wrap position wraps; everything else acts on the last column, as
  // in xterm, whose cursor stays there with a flag.
  void cancel_wrap() {
    if (cursor_col >= cols) cursor_col = last_col();
  }
  // Whether a program prints with more than the plain rule of one character into one cell.
  bool plain_print() const { return !insert_mode && !line_drawing; }
  bool tab_stop(std::size_t col) const { return col < tab_stops.size() ? tab_stops[col] != 0 : col % 8 == 0; }
  void reset_tab_stops();
  // The next tab stop after the cursor (the last column when there is none), and the one before.
  void tab_forward();
  void tab_backward();
  // Writes c at the cursor in the pen, taking as many cells as its width (0, 1 or 2).
  void put_char(char32_t c, int width);
  std::size_t last_row() const { return rows == 0 ? 0 : rows - 1; }
  std::size_t last_col() const { return cols == 0 ? 0 : cols - 1; }
};

TermScreen new_grid(std::size_t rows, std::size_t cols);

// One run of valid UTF-8 text from the ground state (no ESC in it).
void write_text_to_screen(TermScreen& screen, std::string_view text);

// SGR: the pen changes for the list of parameter values (their first values only).
void apply_sgr(TermScreen& screen, std::span<const std::uint16_t> values);

}  // namespace quill::term
