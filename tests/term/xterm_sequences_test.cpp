// The sequences and modes xterm-256color promises programs beyond cursor movement and erasing:
// repeat, tab stops, next line, insert mode, the line-drawing set, the pending-wrap position,
// background-colour erase and character widths. Each expected screen is what xterm shows for
// the same bytes.

#include <gtest/gtest.h>

#include <string>

#include "support/screen_util.hpp"

namespace quill::term {
namespace {

using testing::invariants_hold;
using testing::screen_after;
using testing::screen_text;

// One row of the screen table. The bytes go to a fresh 3 x 20 screen, and both the resulting text
// and the cursor must match. In `screen`, a "|" inside the bytes prints like any other character.
// For example, in rep_five, "x\x1b[5b|" gives row 0 as "xxxxxx|", which is followed by the two row
// separators.
struct ScreenCase {
  const char* name;
  std::string bytes;
  std::string screen;  // rows joined with "|", trailing blanks dropped
  // The cursor row and column count from zero. The column may equal the width, 20, which is how a
  // pending wrap shows after the last column is written.
  std::size_t row;
  std::size_t col;
};

// Google Test prints a parameter with this operator, so a failure names the case instead of
// dumping its bytes.
std::ostream& operator<<(std::ostream& os, const ScreenCase& c) { return os << c.name; }

// Supplies each test's name suffix. Google Test accepts only letters, digits and underscores here,
// and names must be unique within one instantiation.
std::string case_name(const ::testing::TestParamInfo<ScreenCase>& param_info) { return param_info.param.name; }

class XtermSequences : public ::testing::TestWithParam<ScreenCase> {};

// On a 3 x 20 screen.
TEST_P(XtermSequences, LeaveTheScreenXtermShows) {
  const ScreenCase& c = GetParam();
  // screen_after takes rows first, then columns, so this screen has three rows of twenty cells.
  TermScreen s = screen_after(3, 20, c.bytes);
  EXPECT_EQ(screen_text(s), c.screen);
  EXPECT_EQ(s.cursor_row, c.row);
  EXPECT_EQ(s.cursor_col, c.col);
  // Besides the text and cursor, every case must also leave the screen passing invariants_hold.
  EXPECT_TRUE(invariants_hold(s));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Repeat, XtermSequences,
    ::testing::Values(
        ScreenCase{"rep_five", "x\x1b[5b|", "xxxxxx|||", 0, 7},
        ScreenCase{"rep_default_one", "ab\x1b[b", "abb||", 0, 3},
        ScreenCase{"rep_zero_is_one", "ab\x1b[0b", "abb||", 0, 3},
        ScreenCase{"rep_wraps", "0123456789abcdefghi\x1b[3b", "0123456789abcdefghii|ii|", 1, 2},
        ScreenCase{"rep_from_pending_wrap_wraps", "0123456789abcdefghij\x1b[b", "0123456789abcdefghij|j|", 1, 1},
        ScreenCase{"rep_after_cursor_move", "a\x1b[2;5H\x1b[2b", "a|    aa|", 1, 6},
        ScreenCase{"rep_of_utf8", "\xc3\xa9\x1b[2b", "\xc3\xa9\xc3\xa9\xc3\xa9||", 0, 3},
        ScreenCase{"rep_of_line_drawing", "\x1b(0q\x1b[3b", "\u2500\u2500\u2500\u2500||", 0, 4},
        ScreenCase{"rep_with_nothing_printed", "\x1b[5b", "||", 0, 0}),
    case_name);

// Stops start at every eighth column: 0, 8 and 16. CUP is 1-based, so "1;15H" puts the cursor at
// column 14, and CBT from there lands on 8. With no stop ahead, CHT and tab stop at the last
// column, 19. TBC with 0 or no parameter clears only the stop under the cursor, 3 clears every
// stop, and other values do nothing.
INSTANTIATE_TEST_SUITE_P(
    Tabs, XtermSequences,
    ::testing::Values(
        ScreenCase{"cht_one", "\x1b[I", "||", 0, 8},
        ScreenCase{"cht_two", "\x1b[2I", "||", 0, 16},
        ScreenCase{"cht_past_last_stop", "\x1b[5I", "||", 0, 19},
        ScreenCase{"cbt_one", "\x1b[1;15H\x1b[Z", "||", 0, 8},
        ScreenCase{"cbt_two", "\x1b[1;15H\x1b[2Z", "||", 0, 0},
        ScreenCase{"cbt_from_a_stop", "\x1b[1;17H\x1b[Z", "||", 0, 8},
        ScreenCase{"cbt_at_column_0", "\x1b[Z", "||", 0, 0},
        ScreenCase{"hts_adds_a_stop", "\x1b[1;4H\x1bH\r\t", "||", 0, 3},
        ScreenCase{"hts_stop_used_by_cbt", "\x1b[1;4H\x1bH\x1b[1;8H\x1b[Z", "||", 0, 3},
        ScreenCase{"tbc_clears_the_stop_at_the_cursor", "\x1b[1;9H\x1b[g\r\t", "||", 0, 16},
        ScreenCase{"tbc_0_explicit", "\x1b[1;9H\x1b[0g\r\t", "||", 0, 16},
        ScreenCase{"tbc_3_clears_every_stop", "\x1b[3g\t", "||", 0, 19},
        ScreenCase{"tbc_3_then_hts", "\x1b[3g\x1b[1;6H\x1bH\r\t", "||", 0, 5},
        ScreenCase{"tbc_other_values_nothing", "\x1b[1;9H\x1b[2g\r\t", "||", 0, 8}),
    case_name);

// NEL goes to column 0 of the next row and scrolls at the bottom. A hex escape takes every hex
// digit after it, so "\x1b" and the next character are split into two literals wherever that
// character is a hex digit (E, 7, 8, a, b). Without the split, the compiler would read one wrong
// escape.
INSTANTIATE_TEST_SUITE_P(
    NextLine, XtermSequences,
    ::testing::Values(
        ScreenCase{"nel", "ab\x1b" "Ec", "ab|c|", 1, 1},
        ScreenCase{"nel_at_bottom_scrolls", "a\x1b[3;5Hb\x1b" "Ec", "|    b|c", 2, 1},
        ScreenCase{"nel_from_pending_wrap", "0123456789abcdefghij\x1b" "Ex", "0123456789abcdefghij|x|", 1, 1}),
    case_name);

// CSI 4 h turns insert mode on. Each character printed then shifts the rest of the row right, and
// cells pushed past column 19 are lost: "XY" at the start of a full row drops "ij". The private
// "?4" is a different mode and leaves overwrite in place. Insert mode also applies to REP.
INSTANTIATE_TEST_SUITE_P(
    InsertMode, XtermSequences,
    ::testing::Values(
        ScreenCase{"irm_inserts", "abc\r\x1b[4hX", "Xabc||", 0, 1},
        ScreenCase{"irm_pushes_the_row_end_off", "0123456789abcdefghij\r\x1b[4hXY", "XY0123456789abcdefgh||", 0, 2},
        ScreenCase{"irm_reset_overwrites", "abc\r\x1b[4h\x1b[4lX", "Xbc||", 0, 1},
        ScreenCase{"irm_private_4_is_another_mode", "abc\r\x1b[?4hX", "Xbc||", 0, 1},
        ScreenCase{"irm_with_other_modes_in_one_sequence", "abc\r\x1b[2;4hX", "Xabc||", 0, 1},
        ScreenCase{"irm_inserts_rep", "abc\r\x1b[4hX\x1b[2b", "XXXabc||", 0, 3}),
    case_name);

// ESC ( 0 puts the line-drawing set in G0, and ESC ( B or ESC ( A takes it out again. A
// designation into G1 does not change what G0 prints. whole_set covers the 32 characters from "_"
// to "~": twenty fill row 0 and twelve start row 1, so the cursor ends at (1, 12). Both
// DECSC/DECRC and CSI s/u save and restore the set along with the cursor.
INSTANTIATE_TEST_SUITE_P(
    LineDrawing, XtermSequences,
    ::testing::Values(
        ScreenCase{"box_corners_and_lines", "\x1b(0lqk\r\nx x\r\nmqj", "\u250c\u2500\u2510|\u2502 \u2502|\u2514\u2500\u2518", 2, 3},
        ScreenCase{"back_to_text", "\x1b(0q\x1b(Bq", "\u2500q||", 0, 2},
        ScreenCase{"uk_set_counts_as_text", "\x1b(0q\x1b(Aq", "\u2500q||", 0, 2},
        ScreenCase{"g1_designation_leaves_g0", "\x1b)0q", "q||", 0, 1},
        ScreenCase{"whole_set",
                   "\x1b(0_`abcdefghijklmnopqrstuvwxyz{|}~",
                   " \u25c6\u2592\u2409\u240c\u240d\u240a\u00b0\u00b1\u2424\u240b\u2518\u2510\u250c\u2514\u253c\u23ba\u23bb\u2500\u23bc|"
                   "\u23bd\u251c\u2524\u2534\u252c\u2502\u2264\u2265\u03c0\u2260\u00a3\u00b7|", 1, 12},
        ScreenCase{"letters_outside_the_set_unchanged", "\x1b(0AZ09", "AZ09||", 0, 4},
        ScreenCase{"decrc_restores_the_set", "\x1b(0\x1b" "7\x1b(B\x1b" "8q", "\u2500||", 0, 1},
        ScreenCase{"decrc_restores_text", "\x1b" "7\x1b(0\x1b" "8q", "q||", 0, 1},
        ScreenCase{"csi_u_restores_the_set", "\x1b(0\x1b[s\x1b(B\x1b[uq", "\u2500||", 0, 1}),
    case_name);

// After twenty characters, the cursor waits on column 19 with a wrap pending. EL and BS work from
// column 19, so BS lands on 18. LF keeps the column, so the next character overwrites column 19.
// SGR and mode changes keep the wrap pending, so the next character still starts row 1.
INSTANTIATE_TEST_SUITE_P(
    PendingWrap, XtermSequences,
    ::testing::Values(
        ScreenCase{"el_erases_last_column", "0123456789abcdefghij\x1b[K", "0123456789abcdefghi||", 0, 19},
        ScreenCase{"bs_then_print", "0123456789abcdefghij\bX", "0123456789abcdefghXj||", 0, 19},
        ScreenCase{"lf_keeps_the_last_column", "0123456789abcdefghij\nx", "0123456789abcdefghij|                   x|", 1, 20},
        ScreenCase{"cr_lf_then_text", "0123456789abcdefghij\r\nx", "0123456789abcdefghij|x|", 1, 1},
        ScreenCase{"sgr_keeps_the_wrap", "0123456789abcdefghij\x1b[1mx", "0123456789abcdefghij|x|", 1, 1},
        ScreenCase{"mode_keeps_the_wrap", "0123456789abcdefghij\x1b[?25lx", "0123456789abcdefghij|x|", 1, 1}),
    case_name);

// A wide character takes two cells. If only one cell is left, it moves to the next row. Writing
// over either half of a wide character blanks the other half. In wide_over_wide_shifted_by_one,
// the new character at columns 1–2 blanks column 0 and column 3. A combining mark joins the
// previous cell without moving the cursor and is dropped when no cell precedes it. The joiner and
// the variation selector take no cell.
INSTANTIATE_TEST_SUITE_P(
    Width, XtermSequences,
    ::testing::Values(
        ScreenCase{"cjk_takes_two_cells", "\xe4\xb8\xadx", "\xe4\xb8\xadx||", 0, 3},
        ScreenCase{"emoji_takes_two_cells", "\xf0\x9f\x98\x80x", "\xf0\x9f\x98\x80x||", 0, 3},
        ScreenCase{"wide_at_last_column_goes_to_next_row", "\x1b[1;20H\xe4\xb8\xad", "|\xe4\xb8\xad|", 1, 2},
        ScreenCase{"wide_fills_the_row_to_pending_wrap", "\x1b[1;19H\xe4\xb8\xad", "                  \xe4\xb8\xad||", 0, 20},
        ScreenCase{"narrow_over_first_half_blanks_second", "\xe4\xb8\xad\rx", "x||", 0, 1},
        ScreenCase{"narrow_over_second_half_blanks_first", "\xe4\xb8\xad\x1b[1;2Hx", " x||", 0, 2},
        ScreenCase{"wide_over_wide_shifted_by_one", "\xe4\xb8\xad\xe4\xb8\xad\x1b[1;2H\xe6\x96\x87", " \xe6\x96\x87||", 0, 3},
        ScreenCase{"combining_mark_joins_its_character", "e\xcc\x81x", "e\xcc\x81x||", 0, 2},
        ScreenCase{"combining_mark_after_wide", "\xe4\xb8\xad\xcc\x81x", "\xe4\xb8\xad\xcc\x81x||", 0, 3},
        ScreenCase{"combining_mark_at_pending_wrap", "0123456789abcdefghij\xcc\x81", "0123456789abcdefghij\xcc\x81||", 0, 20},
        ScreenCase{"combining_mark_at_column_0_dropped", "\xcc\x81x", "x||", 0, 1},
        ScreenCase{"joiner_and_selector_take_no_cell", "a\xe2\x80\x8d\xef\xb8\x8f" "b", "ab||", 0, 2},
        ScreenCase{"wide_in_insert_mode", "abc\r\x1b[4h\xe4\xb8\xad", "\xe4\xb8\xad" "abc||", 0, 2},
        ScreenCase{"rep_of_wide", "\xe4\xb8\xad\x1b[2b", "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad||", 0, 6}),
    case_name);
// clang-format on

TEST(Width, SecondCellOfAWideCharacterIsAContinuationInThePen) {
  // SGR 31 sets the pen's foreground to indexed colour 1 before the wide character is printed.
  TermScreen s = screen_after(2, 10, "\x1b[31m\xe4\xb8\xad");
  EXPECT_EQ(s.grid[0][0].ch, 0x4E2Du);
  // The first cell holds the character's code point. The second holds only the wide_continuation
  // marker, yet it still carries the pen's colours.
  EXPECT_EQ(s.grid[0][1].ch, wide_continuation);
  EXPECT_EQ(s.grid[0][1].fg, TermColor::indexed(1));
}

// Background-colour erase: every way of clearing cells fills them with the pen's background.
struct EraseCase {
  const char* name;
  std::string bytes;  // run after the pen is set to background 4
  std::size_t row;
  std::size_t col;  // a cell the operation clears
};

std::ostream& operator<<(std::ostream& os, const EraseCase& c) { return os << c.name; }

class BackgroundErase : public ::testing::TestWithParam<EraseCase> {};

TEST_P(BackgroundErase, FillsWithThePensBackground) {
  const EraseCase& c = GetParam();
  // Row 0 is filled with digits on a 5 x 10 screen. The cursor then moves to row 1, column 2, and
  // the pen's background becomes index 4 before the case's bytes run. For example, ICH at (0, 0)
  // shifts the digits right and blanks (0, 1), while DCH blanks the cells freed at the row's end,
  // such as (0, 9).
  TermScreen s = screen_after(5, 10, "0123456789\x1b[2;3H\x1b[44m" + c.bytes);
  const Cell& cell = s.grid.at(c.row).at(c.col);
  // The cleared cell must be blank with the pen's background, and bold and reverse must both be
  // off.
  EXPECT_EQ(cell.ch, U' ');
  EXPECT_EQ(cell.bg, TermColor::indexed(4));
  EXPECT_FALSE(cell.bold);
  EXPECT_FALSE(cell.reverse);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, BackgroundErase,
    ::testing::Values(
        EraseCase{"el", "\x1b[K", 1, 9}, EraseCase{"el1", "\x1b[1K", 1, 0}, EraseCase{"el2", "\x1b[2K", 1, 5},
        EraseCase{"ed", "\x1b[J", 4, 0}, EraseCase{"ed1", "\x1b[1J", 0, 4}, EraseCase{"ed2", "\x1b[2J", 3, 3},
        EraseCase{"ech", "\x1b[3X", 1, 4}, EraseCase{"ich", "\x1b[1;1H\x1b[2@", 0, 1},
        EraseCase{"dch", "\x1b[1;1H\x1b[2P", 0, 9}, EraseCase{"il", "\x1b[L", 1, 0},
        EraseCase{"dl", "\x1b[M", 4, 0}, EraseCase{"su", "\x1b[S", 4, 2}, EraseCase{"sd", "\x1b[T", 0, 7},
        EraseCase{"lf_scroll", "\x1b[5;1H\n", 4, 8}, EraseCase{"ri_scroll", "\x1b[1;1H\x1bM", 0, 0},
        EraseCase{"alt_screen", "\x1b[?1049h", 0, 0}),
    [](const ::testing::TestParamInfo<EraseCase>& param_info) { return std::string(param_info.param.name); });
// clang-format on

TEST(BackgroundErase, ResizeAndFreshScreenStayDefault) {
  TermScreen s = screen_after(5, 10, "\x1b[44m");
  // resize takes columns first, then rows, the reverse of screen_after, so (5, 11) is the new
  // bottom-right cell. A new cell must stay fully blank even though the pen has a background.
  s.resize(12, 6);
  EXPECT_EQ(s.grid[5][11], Cell::blank());
  EXPECT_EQ(new_grid(2, 2).grid[1][1], Cell::blank());
}

TEST(TabStops, ResizeBringsBackEveryEighthColumn) {
  TermScreen s = screen_after(3, 20, "\x1b[3g");
  // Widening to 30 columns restores the default stops after "\x1b[3g" cleared them all, so three
  // tabs reach 8, 16 and 24.
  s.resize(30, 3);
  testing::feed_all(s, "\r\t\t\t");
  EXPECT_EQ(s.cursor_col, 24u);
}

// The modes a program sets for keys and pastes; a fresh screen has none of them.
struct ModeCase {
  const char* name;
  std::string bytes;
  bool app_cursor;
  bool app_keypad;
  bool bracketed_paste;
};

std::ostream& operator<<(std::ostream& os, const ModeCase& c) { return os << c.name; }

class InputModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(InputModes, FollowTheProgram) {
  const ModeCase& c = GetParam();
  // Expected values: "\x1b[?1h" sets cursor-key mode and ESC = sets keypad mode, while "?1l" and
  // ESC > clear them. Mode 1 without "?" leaves cursor keys alone. "?2004" switches bracketed
  // paste, and one sequence can set several private modes.
  const TermScreen s = screen_after(3, 10, c.bytes);
  EXPECT_EQ(s.app_cursor, c.app_cursor);
  EXPECT_EQ(s.app_keypad, c.app_keypad);
  EXPECT_EQ(s.bracketed_paste, c.bracketed_paste);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, InputModes,
    ::testing::Values(
        ModeCase{"fresh", "", false, false, false},
        ModeCase{"smkx", "\x1b[?1h\x1b=", true, true, false},
        ModeCase{"rmkx", "\x1b[?1h\x1b=\x1b[?1l\x1b>", false, false, false},
        ModeCase{"cursor_keys_without_marker_ignored", "\x1b[1h", false, false, false},
        ModeCase{"bracketed_paste_on", "\x1b[?2004h", false, false, true},
        ModeCase{"bracketed_paste_off", "\x1b[?2004h\x1b[?2004l", false, false, false},
        ModeCase{"several_in_one", "\x1b[?1;2004h", true, false, true}),
    [](const ::testing::TestParamInfo<ModeCase>& param_info) { return std::string(param_info.param.name); });
// clang-format on

}  // namespace
}  // namespace quill::term
