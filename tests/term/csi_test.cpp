// Control codes, cursor movement, erasing, inserting and deleting, and the scroll region, each
// given as a case of output bytes and the screen they must leave.

#include <gtest/gtest.h>

#include <string>

#include "support/screen_util.hpp"

namespace quill::term {
namespace {

using testing::invariants_hold;
using testing::row_text;
using testing::screen_after;
using testing::screen_text;

// One cursor test: the bytes fed to a fresh 24 x 80 screen, and the zero-based row and column the
// cursor must end on. Sequence parameters are one-based, so CSI 5;10H expects row 4, column 9. A
// column of 80 is one past the last column, the pending-wrap state that 80 printed characters
// leave; the 81st character then lands on row 1, column 1.
struct CursorCase {
  const char* name;
  std::string bytes;
  std::size_t row;
  std::size_t col;
};

// Prints a case as its name, so a failing parameter is reported by name rather than as raw bytes.
std::ostream& operator<<(std::ostream& os, const CursorCase& c) { return os << c.name; }

class CursorMoves : public ::testing::TestWithParam<CursorCase> {};

// Every case also runs invariants_hold on the final screen, so a clamping case such as CSI 99;999H
// ending at 23, 79 fails if that check rejects the state the move left.
TEST_P(CursorMoves, EndsAtExpectedPosition) {
  const CursorCase& c = GetParam();
  TermScreen s = screen_after(24, 80, c.bytes);
  EXPECT_EQ(s.cursor_row, c.row);
  EXPECT_EQ(s.cursor_col, c.col);
  EXPECT_TRUE(invariants_hold(s));
}

// On a 24 x 80 screen; the cursor is first put at row 10, column 20 (CSI 11;21H) where useful.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, CursorMoves,
    ::testing::Values(
        CursorCase{"text_abc", "abc", 0, 3}, CursorCase{"full_row_pending_wrap", std::string(80, 'x'), 0, 80},
        CursorCase{"81st_char_wraps", std::string(81, 'x'), 1, 1},
        CursorCase{"cup_5_10", "\x1b[5;10H", 4, 9}, CursorCase{"cup_clamped", "\x1b[99;999H", 23, 79},
        CursorCase{"cup_missing", "\x1b[11;21H\x1b[H", 0, 0}, CursorCase{"cup_zero", "\x1b[11;21H\x1b[0;0H", 0, 0},
        CursorCase{"cup_only_row", "\x1b[7H", 6, 0}, CursorCase{"hvp", "\x1b[3;4f", 2, 3},
        CursorCase{"cuu_default", "\x1b[11;21H\x1b[A", 9, 20}, CursorCase{"cuu_zero", "\x1b[11;21H\x1b[0A", 9, 20},
        CursorCase{"cuu_clamped", "\x1b[11;21H\x1b[50A", 0, 20},
        CursorCase{"cuu_ignores_region", "\x1b[5;15r\x1b[11;21H\x1b[20A", 0, 20},
        CursorCase{"cud", "\x1b[11;21H\x1b[3B", 13, 20}, CursorCase{"cud_clamped", "\x1b[11;21H\x1b[65535B", 23, 20},
        CursorCase{"cud_ignores_region", "\x1b[5;15r\x1b[11;21H\x1b[20B", 23, 20},
        CursorCase{"cuf", "\x1b[11;21H\x1b[5C", 10, 25}, CursorCase{"cuf_clamped", "\x1b[11;21H\x1b[500C", 10, 79},
        CursorCase{"cub", "\x1b[11;21H\x1b[5D", 10, 15}, CursorCase{"cub_clamped", "\x1b[11;21H\x1b[99D", 10, 0},
        CursorCase{"cub_from_pending_wrap", std::string(80, 'x') + "\x1b[D", 0, 78},
        CursorCase{"cub_3_from_pending_wrap", std::string(80, 'x') + "\x1b[3D", 0, 76},
        CursorCase{"cuf_from_pending_wrap", std::string(80, 'x') + "\x1b[C", 0, 79},
        CursorCase{"cha", "\x1b[11;21H\x1b[7G", 10, 6}, CursorCase{"cha_zero", "\x1b[11;21H\x1b[0G", 10, 0},
        CursorCase{"cha_clamped", "\x1b[200G", 0, 79}, CursorCase{"hpa", "\x1b[11;21H\x1b[9`", 10, 8},
        CursorCase{"vpa", "\x1b[11;21H\x1b[4d", 3, 20}, CursorCase{"vpa_clamped", "\x1b[11;21H\x1b[40d", 23, 20},
        CursorCase{"bs", "\x1b[11;21H\x08", 10, 19}, CursorCase{"bs_at_zero", "\x08", 0, 0},
        CursorCase{"bs_from_pending_wrap", std::string(80, 'x') + "\x08", 0, 78},
        CursorCase{"ht", "\t", 0, 8}, CursorCase{"ht_from_7", "\x1b[8G\t", 0, 8},
        CursorCase{"ht_from_8", "\x1b[9G\t", 0, 16}, CursorCase{"ht_at_end", "\x1b[75G\t", 0, 79},
        CursorCase{"ht_from_pending_wrap", std::string(80, 'x') + "\t", 0, 79},
        CursorCase{"cr", "\x1b[11;21H\r", 10, 0}, CursorCase{"lf_keeps_column", "\x1b[11;21H\n", 11, 20},
        CursorCase{"vt_ff_line_feed", "\x1b[11;21H\x0b\x0c", 12, 20},
        CursorCase{"lf_at_bottom", "\x1b[24;5H\n", 23, 4}, CursorCase{"esc_d_index", "\x1b[11;21H\x1b" "D", 11, 20},
        CursorCase{"esc_m_reverse_index", "\x1b[11;21H\x1bM", 9, 20},
        CursorCase{"esc_m_at_top", "\x1bM", 0, 0},
        CursorCase{"save_restore_esc", "\x1b[11;21H\x1b" "7\x1b[H\x1b" "8", 10, 20},
        CursorCase{"save_restore_csi", "\x1b[11;21H\x1b[s\x1b[H\x1b[5u", 10, 20},
        CursorCase{"restore_pending_wrap", std::string(80, 'x') + "\x1b[s\x1b[5;5H\x1b[u", 0, 79},
        CursorCase{"nul_bel_so_si_ignored", std::string("ab\x00\x07\x0e\x0f", 6), 0, 2},
        CursorCase{"region_does_not_offset_cup", "\x1b[5;15r\x1b[1;1H", 0, 0},
        CursorCase{"decstbm_homes_cursor", "\x1b[11;21H\x1b[5;15r", 0, 0},
        CursorCase{"xtrestore_is_not_a_region", "\x1b[11;21H\x1b[?1001r\x1b[?1001s\x1b[?u\x1b[>1u", 10, 20},
        CursorCase{"unknown_finals_do_nothing", "\x1b[11;21H\x1b[3E\x1b[2F\x1b[8t\x1b[c\x1b[6n", 10, 20},
        CursorCase{"esc_unknown_finals", "\x1b[11;21H\x1b" "c\x1bZ", 10, 20}),
    [](const ::testing::TestParamInfo<CursorCase>& param_info) { return std::string(param_info.param.name); });
// clang-format on

// A 5 x 10 screen filled with rows "0123456789", "abcdefghij", "ABCDEFGHIJ", "klmnopqrst",
// "KLMNOPQRST"; then the case's bytes run.
struct EditCase {
  // Each suite's name generator uses this as the test's suffix, so it must be unique within a
  // suite and use only letters, digits and underscores.
  const char* name;
  std::string bytes;
  std::string screen;  // rows joined with "|", trailing blanks dropped
};

std::ostream& operator<<(std::ostream& os, const EditCase& c) { return os << c.name; }

class Edits : public ::testing::TestWithParam<EditCase> {};

// Fifty characters with no line breaks: on a 5 x 10 screen they fill every cell, and the last one
// leaves the cursor in pending wrap on the bottom row, so nothing scrolls before a case runs.
const char* const filled = "0123456789abcdefghijABCDEFGHIJklmnopqrstKLMNOPQRST";

TEST_P(Edits, LeaveExpectedScreen) {
  const EditCase& c = GetParam();
  TermScreen s = new_grid(5, 10);
  testing::feed_all(s, filled);
  testing::feed_all(s, "\x1b[H" + c.bytes);
  EXPECT_EQ(screen_text(s), c.screen);
  EXPECT_TRUE(invariants_hold(s));
}

// Erasing: ed0 puts the cursor on row 1, column 3 and erases from there to the end, leaving "abc"
// and three empty rows. The pending-wrap cases first print x into the last column, and the erase
// then covers that column too; in ed1_pending_wrap the third row ends fully blank. A count past
// the row's end, as 65535 in ech_past_end, stops at the last column.
INSTANTIATE_TEST_SUITE_P(
    Erase, Edits,
    ::testing::Values(
        EditCase{"ed0", "\x1b[2;4H\x1b[J", "0123456789|abc|||"},
        EditCase{"ed0_explicit", "\x1b[2;4H\x1b[0J", "0123456789|abc|||"},
        EditCase{"ed0_pending_wrap_erases_last_column", "\x1b[2;10Hx\x1b[J", "0123456789|abcdefghi|||"},
        EditCase{"ed1", "\x1b[3;4H\x1b[1J", "||    EFGHIJ|klmnopqrst|KLMNOPQRST"},
        EditCase{"ed1_pending_wrap", "\x1b[3;10Hx\x1b[1J", "|||klmnopqrst|KLMNOPQRST"},
        EditCase{"ed2", "\x1b[3;4H\x1b[2J", "||||"}, EditCase{"ed3", "\x1b[3J", "||||"},
        EditCase{"ed_other_value", "\x1b[4J\x1b[9J", "0123456789|abcdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST"},
        EditCase{"el0", "\x1b[2;4H\x1b[K", "0123456789|abc|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST"},
        EditCase{"el1", "\x1b[2;4H\x1b[1K", "0123456789|    efghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST"},
        EditCase{"el1_pending_wrap", "\x1b[2;10Hx\x1b[1K", "0123456789||ABCDEFGHIJ|klmnopqrst|KLMNOPQRST"},
        EditCase{"el2", "\x1b[2;4H\x1b[2K", "0123456789||ABCDEFGHIJ|klmnopqrst|KLMNOPQRST"},
        EditCase{"el0_pending_wrap_erases_last_column", "\x1b[2;10Hx\x1b[K",
                 "0123456789|abcdefghi|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST"},
        EditCase{"ech_pending_wrap_erases_last_column", "\x1b[2;10Hx\x1b[X",
                 "0123456789|abcdefghi|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST"},
        EditCase{"el_other_value", "\x1b[3K", "0123456789|abcdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST"},
        EditCase{"ech", "\x1b[2;4H\x1b[3X", "0123456789|abc   ghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST"},
        EditCase{"ech_default", "\x1b[2;4H\x1b[X", "0123456789|abc efghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST"},
        EditCase{"ech_past_end", "\x1b[2;8H\x1b[65535X", "0123456789|abcdefg|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST"}),
    [](const ::testing::TestParamInfo<EditCase>& param_info) { return std::string(param_info.param.name); });

// Insertion and deletion: ich pushes "defgh" right by two blanks and drops "ij" off the row end.
// Line insertion and deletion act only from the cursor down to the scroll region's bottom. In
// il_in_region (rows 2 to 4) the blank goes in at the third row and "klmnopqrst" falls out, while
// the last row stays. A cursor above the region still works down to the region bottom, and a
// cursor below it changes nothing.
INSTANTIATE_TEST_SUITE_P(
    InsertDelete, Edits,
    ::testing::Values(
        EditCase{"ich", "\x1b[2;4H\x1b[2@", "0123456789|abc  defgh|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST"},
        EditCase{"ich_default", "\x1b[2;4H\x1b[@", "0123456789|abc defghi|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST"},
        EditCase{"ich_huge", "\x1b[2;4H\x1b[65535@", "0123456789|abc|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST"},
        EditCase{"ich_pending_wrap_acts_on_last_column", "\x1b[2;10Hx\x1b[3@",
                 "0123456789|abcdefghi|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST"},
        EditCase{"dch_pending_wrap_acts_on_last_column", "\x1b[2;10Hx\x1b[P",
                 "0123456789|abcdefghi|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST"},
        EditCase{"dch", "\x1b[2;4H\x1b[2P", "0123456789|abcfghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST"},
        EditCase{"dch_huge", "\x1b[2;4H\x1b[999P", "0123456789|abc|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST"},
        EditCase{"il", "\x1b[2;4H\x1b[L", "0123456789||abcdefghij|ABCDEFGHIJ|klmnopqrst"},
        EditCase{"il_2", "\x1b[2H\x1b[2L", "0123456789|||abcdefghij|ABCDEFGHIJ"},
        EditCase{"il_huge", "\x1b[2H\x1b[65535L", "0123456789||||"},
        EditCase{"il_in_region", "\x1b[2;4r\x1b[3H\x1b[L", "0123456789|abcdefghij||ABCDEFGHIJ|KLMNOPQRST"},
        EditCase{"il_above_region_moves_rows_above", "\x1b[3;4r\x1b[1H\x1b[L",
                 "|0123456789|abcdefghij|ABCDEFGHIJ|KLMNOPQRST"},
        EditCase{"il_below_region_nothing", "\x1b[1;3r\x1b[4H\x1b[L",
                 "0123456789|abcdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST"},
        EditCase{"dl", "\x1b[2;4H\x1b[M", "0123456789|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST|"},
        EditCase{"dl_3", "\x1b[2H\x1b[3M", "0123456789|KLMNOPQRST|||"},
        EditCase{"dl_in_region", "\x1b[2;4r\x1b[2H\x1b[M", "0123456789|ABCDEFGHIJ|klmnopqrst||KLMNOPQRST"},
        EditCase{"dl_above_region", "\x1b[3;4r\x1b[1H\x1b[M", "abcdefghij|ABCDEFGHIJ|klmnopqrst||KLMNOPQRST"},
        EditCase{"dl_below_region_nothing", "\x1b[1;3r\x1b[5H\x1b[M",
                 "0123456789|abcdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST"}),
    [](const ::testing::TestParamInfo<EditCase>& param_info) { return std::string(param_info.param.name); });

// Scrolling within the region: su_2_region scrolls rows 2 to 4 up by two, so "klmnopqrst" rises to
// the second row and two blanks follow, with the first and last rows untouched. A line feed on the
// screen's last row scrolls the region rather than the screen, even when that row is below the
// region; so in lf_below_region_scrolls_region the x is printed over the start of a bottom row
// that did not move. A bottom past the screen, such as 99, is clamped to the last row, and a
// region whose top is below its bottom never scrolls.
INSTANTIATE_TEST_SUITE_P(
    Region, Edits,
    ::testing::Values(
        EditCase{"su", "\x1b[S", "abcdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST|"},
        EditCase{"su_zero_is_one", "\x1b[0S", "abcdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST|"},
        EditCase{"su_2_region", "\x1b[2;4r\x1b[2S", "0123456789|klmnopqrst|||KLMNOPQRST"},
        EditCase{"su_huge", "\x1b[65535S", "||||"},
        EditCase{"sd", "\x1b[T", "|0123456789|abcdefghij|ABCDEFGHIJ|klmnopqrst"},
        EditCase{"sd_region", "\x1b[2;4r\x1b[T", "0123456789||abcdefghij|ABCDEFGHIJ|KLMNOPQRST"},
        EditCase{"lf_at_region_bottom", "\x1b[2;3r\x1b[3H\nx", "0123456789|ABCDEFGHIJ|x|klmnopqrst|KLMNOPQRST"},
        EditCase{"wrap_at_region_bottom", "\x1b[2;3r\x1b[3;10Hxy", "0123456789|ABCDEFGHIx|y|klmnopqrst|KLMNOPQRST"},
        EditCase{"lf_below_region_scrolls_region", "\x1b[2;3r\x1b[5H\nx",
                 "0123456789|ABCDEFGHIJ||klmnopqrst|xLMNOPQRST"},
        EditCase{"decstbm_bottom_clamped", "\x1b[4;99r\x1b[5H\n", "0123456789|abcdefghij|ABCDEFGHIJ|KLMNOPQRST|"},
        EditCase{"decstbm_reset", "\x1b[2;3r\x1b[r\x1b[5H\n", "abcdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST|"},
        EditCase{"empty_region_never_scrolls", "\x1b[4;2r\x1b[5H\n\n\x1b[S\x1b[T\x1bM",
                 "0123456789|abcdefghij|ABCDEFGHIJ|klmnopqrst|KLMNOPQRST"},
        EditCase{"esc_m_at_region_top", "\x1b[2;4r\x1b[2H\x1bM", "0123456789||abcdefghij|ABCDEFGHIJ|KLMNOPQRST"}),
    [](const ::testing::TestParamInfo<EditCase>& param_info) { return std::string(param_info.param.name); });

// CSI 10;5r stores the inverted region as given, top 9 and bottom 5. Rows are then set directly
// and a bare line feed is executed, bypassing the byte parser. From rows 4, 5, 12 and 23 the
// cursor stays put, while from row 2 it still moves down to row 3.
TEST(Region, EmptyRegionLeavesLineFeedsOnTheirRow) {
  TermScreen s = screen_after(24, 80, "\x1b[10;5r");
  EXPECT_EQ(s.scroll_top, 9u);
  EXPECT_EQ(s.scroll_bottom, 5u);
  for (std::size_t row : {4u, 5u, 12u, 23u}) {
    s.cursor_row = row;
    s.execute('\n');
    EXPECT_EQ(s.cursor_row, row);
  }
  s.cursor_row = 2;
  s.execute('\n');
  EXPECT_EQ(s.cursor_row, 3u);
}

// Background-colour erase: a cleared cell takes the pen's colours, never its bold or reverse.
TEST(Erase, ClearedCellsTakeThePensColours) {
  // The pen is green on red (32 and 41, indices 2 and 1) with bold and reverse, and the first row
  // is filled with it. Erase-line, insert-characters, delete-characters, erase-characters and
  // insert-line then each leave blank cells for the loop to check.
  TermScreen s = screen_after(
      3, 10, "\x1b[32;41;1;7mabcdefghij\x1b[2;1Habc\x1b[2;2H\x1b[K\x1b[3@\x1b[1;3H\x1b[2P\x1b[X\x1b[L");
  const Cell erased{U' ', TermColor::indexed(2), TermColor::indexed(1), false, false};
  for (const Row& row : s.grid) {
    for (const Cell& c : row) {
      // Only blanks are compared, since printed letters also carry the pen's bold and reverse.
      if (c.ch == U' ') {
        EXPECT_EQ(c, erased);
      }
    }
  }
  // Insert-line at the first row pushed the second row, which begins with a printed "a", down to
  // the third.
  EXPECT_EQ(s.grid[2][0].bg, TermColor::indexed(1));  // the printed row moved down keeps its colours
}

TEST(Print, CellTakesThePen) {
  // SGR 1;7;32;44 sets bold, reverse, a colour index 2 foreground and a colour index 4 background.
  // SGR 0 returns the pen to default colours with neither flag, which B shows.
  TermScreen s = screen_after(2, 10, "\x1b[1;7;32;44mA\x1b[0mB");
  EXPECT_EQ(
      s.grid[0][0],
      (Cell{.ch = U'A', .fg = TermColor::indexed(2), .bg = TermColor::indexed(4), .bold = true, .reverse = true}));
  EXPECT_EQ(s.grid[0][1], (Cell{.ch = U'B', .fg = {}, .bg = {}}));
}

TEST(Print, WrapAtTheBottomScrolls) {
  // On a 2 x 3 screen, "abc" and "def" fill both rows. "g" wraps from the bottom row and scrolls
  // "abc" away, and "h" leaves the cursor on column 2, not yet in pending wrap.
  TermScreen s = screen_after(2, 3, "abcdefgh");
  EXPECT_EQ(screen_text(s), "def|gh");
  EXPECT_EQ(s.cursor_row, 1u);
  EXPECT_EQ(s.cursor_col, 2u);
}

TEST(Print, DelIsPrinted) {
  // DEL (0x7F) is stored in a cell as a printed character instead of being ignored like NUL or
  // BEL, so "a", DEL, "b" advance the cursor three columns.
  TermScreen s = screen_after(2, 10,
                              "a\x7f"
                              "b");
  EXPECT_EQ(s.grid[0][1].ch, 0x7Fu);
  EXPECT_EQ(s.cursor_col, 3u);
}

}  // namespace
}  // namespace quill::term
