// The screen model's primitives, called directly.

#include <gtest/gtest.h>

#include "term/parser.hpp"
#include "term/screen.hpp"
#include "support/screen_util.hpp"

namespace quill::term {
namespace {

using testing::invariants_hold;
using testing::label_rows;
using testing::row_text;

// scroll_bottom equals the row count, so the region is the half-open range [scroll_top,
// scroll_bottom), here all 35 rows.
TEST(NewGrid, FreshScreenHasItsStartValues) {
  TermScreen s = new_grid(35, 120);
  ASSERT_EQ(s.grid.size(), 35u);
  for (const Row& row : s.grid) {
    ASSERT_EQ(row.size(), 120u);
    for (const Cell& c : row) EXPECT_EQ(c, Cell::blank());
  }
  EXPECT_EQ(s.rows, 35u);
  EXPECT_EQ(s.cols, 120u);
  EXPECT_EQ(s.cursor_row, 0u);
  EXPECT_EQ(s.cursor_col, 0u);
  EXPECT_EQ(s.scroll_top, 0u);
  EXPECT_EQ(s.scroll_bottom, 35u);
  EXPECT_TRUE(s.cursor_visible);
  EXPECT_FALSE(s.mouse_click || s.mouse_drag || s.mouse_motion || s.mouse_sgr);
  EXPECT_FALSE(s.saved_cursor);
  EXPECT_FALSE(s.alt_save);
  EXPECT_FALSE(s.pen_bold || s.pen_reverse);
  EXPECT_TRUE(s.pen_fg.is_default() && s.pen_bg.is_default());
}

TEST(NewGrid, BlankCellIsDefaultSpace) {
  Cell blank = Cell::blank();
  EXPECT_EQ(blank.ch, U' ');
  EXPECT_EQ(blank.fg.tag, TermColor::Tag::Default);
  EXPECT_EQ(blank.bg.tag, TermColor::Tag::Default);
  EXPECT_FALSE(blank.bold);
  EXPECT_FALSE(blank.reverse);
}

// Rows are labelled "r0" to "r23" and the region is rows 5 to 9, because scroll_bottom is
// exclusive. After one scroll up, rows 5 to 8 hold r6 to r9, row 9 is blank and the other rows are
// untouched.
class RegionScroll : public ::testing::Test {
protected:
  void SetUp() override {
    s = new_grid(24, 80);
    label_rows(s);
    s.scroll_top = 5;
    s.scroll_bottom = 10;
  }
  void expect_region_scrolled_up() {
    for (std::size_t r = 0; r < 5; ++r) EXPECT_EQ(row_text(s, r), "r" + std::to_string(r));
    for (std::size_t r = 5; r < 9; ++r) EXPECT_EQ(row_text(s, r), "r" + std::to_string(r + 1));
    EXPECT_EQ(row_text(s, 9), "");
    for (std::size_t r = 10; r < 24; ++r) EXPECT_EQ(row_text(s, r), "r" + std::to_string(r));
    EXPECT_TRUE(invariants_hold(s));
  }
  TermScreen s;
};

// Row 9 is the region's last row, so the feed scrolls instead of moving. The column stays, because
// a line feed does no carriage return.
TEST_F(RegionScroll, LineFeedAtRegionBottomScrollsOnlyTheRegion) {
  s.cursor_row = 9;
  s.cursor_col = 7;
  s.line_feed();
  expect_region_scrolled_up();
  EXPECT_EQ(s.cursor_row, 9u);
  EXPECT_EQ(s.cursor_col, 7u);
}

// Below the region, the feed still scrolls the region and the cursor stays put.
TEST_F(RegionScroll, LineFeedBelowTheRegionScrollsItAndStays) {
  s.cursor_row = 20;
  s.line_feed();
  expect_region_scrolled_up();
  EXPECT_EQ(s.cursor_row, 20u);
}

TEST_F(RegionScroll, LineFeedInsideTheRegionMovesDown) {
  s.cursor_row = 6;
  s.line_feed();
  EXPECT_EQ(s.cursor_row, 7u);
  EXPECT_EQ(row_text(s, 5), "r5");
}

TEST_F(RegionScroll, LineFeedAboveTheRegionMovesDown) {
  s.cursor_row = 2;
  s.line_feed();
  EXPECT_EQ(s.cursor_row, 3u);
}

// A blank row enters at row 5, r5 to r8 shift down a row and r9 is lost. The cursor, which is
// outside the region, is not moved.
TEST_F(RegionScroll, ScrollDownInsertsBlankAtTop) {
  s.cursor_row = 3;
  s.scroll_down();
  EXPECT_EQ(row_text(s, 4), "r4");
  EXPECT_EQ(row_text(s, 5), "");
  for (std::size_t r = 6; r < 10; ++r) EXPECT_EQ(row_text(s, r), "r" + std::to_string(r - 1));
  EXPECT_EQ(row_text(s, 10), "r10");
  EXPECT_EQ(s.cursor_row, 3u);
}

// Row vectors are rotated, not copied: row 6's buffer ends up at row 5, and row 2 keeps its own.
TEST_F(RegionScroll, ScrollsMoveRowBuffersInsteadOfCells) {
  const Cell* row6 = s.grid[6].data();
  const Cell* row2 = s.grid[2].data();
  s.scroll_up();
  EXPECT_EQ(s.grid[5].data(), row6);
  EXPECT_EQ(s.grid[2].data(), row2);
}

// Seven steps exceed the five-row region, so scroll_down_by(7) must blank the whole region, as
// seven single steps do.
TEST_F(RegionScroll, ManyStepsEqualRepeatedSingleSteps) {
  TermScreen one = s;
  for (int i = 0; i < 3; ++i) one.scroll_up();
  s.scroll_up_by(3);
  EXPECT_EQ(s.grid, one.grid);
  for (int i = 0; i < 7; ++i) one.scroll_down();
  s.scroll_down_by(7);
  EXPECT_EQ(s.grid, one.grid);
}

// A scroll_top above scroll_bottom makes an empty region: the feed neither scrolls nor moves, and
// both scrolls leave the grid alone.
TEST(LineFeed, EmptyRegionChangesNothing) {
  TermScreen s = new_grid(24, 80);
  label_rows(s);
  s.scroll_top = 30;
  s.scroll_bottom = 24;
  s.cursor_row = 23;
  TermScreen before = s;
  s.line_feed();
  EXPECT_EQ(s.grid, before.grid);
  EXPECT_EQ(s.cursor_row, 23u);
  s.scroll_up();
  s.scroll_down();
  EXPECT_EQ(s.grid, before.grid);
}

TEST(LineFeed, FullScreenScrollsAtBottom) {
  TermScreen s = new_grid(3, 4);
  label_rows(s);
  s.cursor_row = 2;
  s.line_feed();
  EXPECT_EQ(row_text(s, 0), "r1");
  EXPECT_EQ(row_text(s, 1), "r2");
  EXPECT_EQ(row_text(s, 2), "");
  EXPECT_EQ(s.cursor_row, 2u);
}

// Rows 0 to 2 are above the region: from row 0 the cursor stays at 0, from row 2 it moves to 1,
// and nothing scrolls.
TEST(ReverseIndex, AboveTheRegionTopMovesUpWithoutScrolling) {
  TermScreen s = new_grid(24, 80);
  label_rows(s);
  s.scroll_top = 3;
  TermScreen before = s;
  s.reverse_index();
  EXPECT_EQ(s.cursor_row, 0u);
  EXPECT_EQ(s.grid, before.grid);
  s.cursor_row = 2;
  s.reverse_index();
  EXPECT_EQ(s.cursor_row, 1u);
  EXPECT_EQ(s.grid, before.grid);
}

// In the region of rows 1 to 3, a blank row 1 is inserted, r1 and r2 move down and r3 is dropped.
// screen_text joins rows with '|'.
TEST(ReverseIndex, AtTheRegionTopScrollsDown) {
  TermScreen s = new_grid(6, 10);
  label_rows(s);
  s.scroll_top = 1;
  s.scroll_bottom = 4;
  s.cursor_row = 1;
  s.reverse_index();
  EXPECT_EQ(s.cursor_row, 1u);
  EXPECT_EQ(testing::screen_text(s), "r0||r1|r2|r4|r5");
}

// Column 80 equals cols, which is the pending-wrap position; it is restored as 79, the last real
// column.
TEST(SaveRestore, PendingWrapComesBackAsLastColumn) {
  TermScreen s = new_grid(24, 80);
  s.cursor_row = 4;
  s.cursor_col = 80;
  s.save_cursor();
  s.cursor_row = 0;
  s.cursor_col = 0;
  s.restore_cursor();
  EXPECT_EQ(s.cursor_row, 4u);
  EXPECT_EQ(s.cursor_col, 79u);
  // The saved position stays and can be restored again.
  s.cursor_row = 1;
  s.restore_cursor();
  EXPECT_EQ(s.cursor_row, 4u);
}

TEST(SaveRestore, NothingSavedDoesNothing) {
  TermScreen s = new_grid(24, 80);
  s.cursor_row = 3;
  s.cursor_col = 5;
  s.restore_cursor();
  EXPECT_EQ(s.cursor_row, 3u);
  EXPECT_EQ(s.cursor_col, 5u);
}

// resize takes columns, then rows. The saved {20, 70} is kept as it is and clamped only on
// restore, to (9, 39).
TEST(SaveRestore, SavedPositionIsClampedAfterShrinking) {
  TermScreen s = new_grid(24, 80);
  s.cursor_row = 20;
  s.cursor_col = 70;
  s.save_cursor();
  s.resize(40, 10);
  EXPECT_EQ(s.saved_cursor, (CursorPos{20, 70}));
  s.restore_cursor();
  EXPECT_EQ(s.cursor_row, 9u);
  EXPECT_EQ(s.cursor_col, 39u);
}

// Entering shows 24 blank rows, which screen_text renders as 23 separators, and the cursor stays
// at (1, 5). The bold red pen and the region [2, 5) set by CSI 3;5 r survive leaving; only the
// grid and the cursor are restored.
TEST(AltScreen, LeaveRestoresMainScreenAndKeepsPen) {
  TermScreen s = testing::screen_after(24, 80, "hello\r\nworld");
  TermScreen before = s;
  s.enter_alt_screen();
  EXPECT_EQ(testing::screen_text(s), std::string(23, '|'));
  EXPECT_EQ(s.cursor_row, 1u);  // xterm leaves the cursor where it was
  EXPECT_EQ(s.cursor_col, 5u);
  testing::feed_all(s, "\x1b[H\x1b[1;31malt text\x1b[3;5r");
  s.leave_alt_screen();
  EXPECT_EQ(s.grid, before.grid);
  EXPECT_EQ(s.cursor_row, 1u);
  EXPECT_EQ(s.cursor_col, 5u);
  EXPECT_TRUE(s.pen_bold);
  EXPECT_EQ(s.pen_fg, TermColor::indexed(1));
  EXPECT_EQ(s.scroll_top, 2u);
  EXPECT_EQ(s.scroll_bottom, 5u);
  EXPECT_FALSE(s.alt_save);
}

// The second enter saves the alternate contents, so one leave returns to "alt" with the cursor at
// column 3.
TEST(AltScreen, EnteringTwiceSavesTheAlternateContents) {
  TermScreen s = testing::screen_after(4, 10, "main");
  s.enter_alt_screen();
  testing::feed_all(s, "\ralt");
  s.enter_alt_screen();
  EXPECT_EQ(row_text(s, 0), "");
  s.leave_alt_screen();
  EXPECT_EQ(row_text(s, 0), "alt");
  EXPECT_EQ(s.cursor_col, 3u);
}

TEST(AltScreen, LeavingWithoutEnteringChangesNothing) {
  TermScreen s = testing::screen_after(4, 10, "abc");
  TermScreen before = s;
  s.leave_alt_screen();
  EXPECT_TRUE(testing::same_screen(s, before));
}

// Leaving after a resize to 100x30 pads the saved 80-cell rows with blanks and adds six blank
// rows. It keeps the pending-wrap column 80, which is now a real column.
TEST(AltScreen, ResizeWhileShownFitsTheSavedScreen) {
  TermScreen s = new_grid(24, 80);
  for (std::size_t r = 0; r < 24; ++r) {
    for (std::size_t c = 0; c < 80; ++c) s.grid[r][c].ch = U'x';
  }
  s.cursor_row = 23;
  s.cursor_col = 80;
  s.enter_alt_screen();
  s.resize(100, 30);
  EXPECT_TRUE(invariants_hold(s));
  s.leave_alt_screen();
  ASSERT_TRUE(invariants_hold(s));
  ASSERT_EQ(s.grid.size(), 30u);
  for (std::size_t r = 0; r < 30; ++r) {
    ASSERT_EQ(s.grid[r].size(), 100u);
    EXPECT_EQ(row_text(s, r), r < 24 ? std::string(80, 'x') : std::string());
  }
  EXPECT_EQ(s.cursor_row, 23u);
  EXPECT_EQ(s.cursor_col, 80u);
}

// On leaving, the saved (20, 60) is clamped to (4, 19), the last cell of the 20x5 screen.
TEST(AltScreen, ShrinkWhileShownClampsTheSavedCursor) {
  TermScreen s = new_grid(24, 80);
  s.cursor_row = 20;
  s.cursor_col = 60;
  s.enter_alt_screen();
  s.resize(20, 5);
  s.leave_alt_screen();
  EXPECT_TRUE(invariants_hold(s));
  EXPECT_EQ(s.cursor_row, 4u);
  EXPECT_EQ(s.cursor_col, 19u);
}

// Narrowing keeps "a" to "t" and clamps column 90 to 19. Widening pads with blanks and does not
// bring the cut cells back.
TEST(Resize, NarrowingCutsAndWideningPadsWithBlanks) {
  TermScreen s = new_grid(5, 100);
  for (std::size_t c = 0; c < 100; ++c) s.grid[0][c].ch = U'a' + static_cast<char32_t>(c % 26);
  s.cursor_row = 0;
  s.cursor_col = 90;
  s.resize(20, 5);
  EXPECT_EQ(s.cursor_col, 19u);
  EXPECT_EQ(row_text(s, 0), "abcdefghijklmnopqrst");
  s.resize(100, 5);
  EXPECT_EQ(row_text(s, 0), "abcdefghijklmnopqrst");
  for (std::size_t c = 20; c < 100; ++c) EXPECT_EQ(s.grid[0][c], Cell::blank());
  EXPECT_TRUE(invariants_hold(s));
}

// Shrinking to 4 rows drops rows 4 to 9, clamps the cursor to row 3 and resets the region to [0,
// 4). The pending-wrap column 8 becomes 7 even though the width is unchanged. Growing adds blank
// rows at the bottom.
TEST(Resize, RowsAreDroppedOrAddedAtTheBottomAndRegionResets) {
  TermScreen s = new_grid(10, 8);
  label_rows(s);
  s.scroll_top = 2;
  s.scroll_bottom = 6;
  s.cursor_row = 9;
  s.cursor_col = 8;
  s.resize(8, 4);
  EXPECT_EQ(testing::screen_text(s), "r0|r1|r2|r3");
  EXPECT_EQ(s.cursor_row, 3u);
  EXPECT_EQ(s.cursor_col, 7u);  // a pending wrap is lost
  EXPECT_EQ(s.scroll_top, 0u);
  EXPECT_EQ(s.scroll_bottom, 4u);
  s.resize(8, 6);
  EXPECT_EQ(testing::screen_text(s), "r0|r1|r2|r3||");
  EXPECT_TRUE(invariants_hold(s));
}

// Each size has no cells. Feeding the stream one byte at a time checks the invariants after every
// partial sequence too.
TEST(ZeroSize, OperationsNeverTouchCellsOutsideTheGrid) {
  for (auto [rows, cols] : {std::pair<std::size_t, std::size_t>{0, 0}, {0, 10}, {10, 0}}) {
    TermScreen s = new_grid(rows, cols);
    TermParser parser;
    // The literal breaks after each ESC that comes before D, 7 or 8, because those hex digits
    // would otherwise extend the \x1b escape.
    const std::string bytes =
        "abc\r\n\t\x08\x1b[5@\x1b[3P\x1b[2X\x1b[J\x1b[1J\x1b[K\x1b[1K\x1b[2L\x1b[2M\x1b[3S"
        "\x1b[3T\x1bM\x1b"
        "D\x1b"
        "7\x1b"
        "8\x1b[?1049h\x1b[9;9H\x1b[5Cx\xc3\xa9\x1b[?1049l";
    for (char b : bytes) {
      feed(parser, s, std::string_view(&b, 1));
      ASSERT_TRUE(invariants_hold(s)) << rows << "x" << cols;
    }
    s.resize(20, 5);
    EXPECT_TRUE(invariants_hold(s));
  }
}

}  // namespace
}  // namespace quill::term
