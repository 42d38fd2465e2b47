// The terminal view: fitting the grid to its area, resolving colours and painting through a
// recording painter.

#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "term/screen.hpp"
#include "term/view/fit.hpp"
#include "term/view/paint.hpp"
#include "term/view/palette.hpp"
#include "support/screen_util.hpp"

namespace quill::term {
namespace {

using testing::feed_all;

constexpr Rgba default_fg{0xcc, 0xcc, 0xcc, 255};
constexpr Rgba default_bg{0x18, 0x18, 0x18, 255};
// Cells are 8 units wide and 17 high; every worked coordinate below follows from these values.
constexpr CellSize cell{8, 17};

// --- fitting ---------------------------------------------------------------------------------

struct FitCase {
  const char* name;
  Rect area;
  GridSize expected;
};

class FitSize : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitSize, GivesWholeCellsWithMinimums) { EXPECT_EQ(fitted_size(cell, GetParam().area), GetParam().expected); }

// fitted_size floors each extent divided by the cell size and returns {cols, rows}: 960/8 = 120
// and 540/17 = 31.76 give {120, 31}. Rect is {x0, y0, x1, y1}, so the offset area is also 960x540.
// Results below 20 columns or 5 rows are raised to those minimums, including for empty and
// inverted areas, and counts are capped at 65535. 967.9/8 = 120.98 still floors to 120, while
// 556.9/17 = 32.76 gives 32.
INSTANTIATE_TEST_SUITE_P(Areas, FitSize,
                         ::testing::Values(FitCase{"full", {0, 0, 960, 540}, {120, 31}},
                                           FitCase{"offset_area", {100, 50, 1060, 590}, {120, 31}},
                                           FitCase{"below_minimum", {0, 0, 100, 40}, {20, 5}},
                                           FitCase{"just_under_a_cell", {0, 0, 967.9f, 556.9f}, {120, 32}},
                                           FitCase{"empty", {0, 0, 0, 0}, {20, 5}},
                                           FitCase{"inverted", {10, 10, 0, 0}, {20, 5}},
                                           FitCase{"huge", {0, 0, 1e9f, 1e9f}, {65535, 65535}}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Records what the session would hear.
struct Resizes {
  std::vector<GridSize> sizes;
  void fit(TermScreen& s, CellSize c, Rect area) {
    if (auto size = fit_screen_to_area(s, c, area)) sizes.push_back(*size);
  }
};

TEST(Fit, SessionHearsOnlyOfChangedCellCounts) {
  TermScreen s = new_grid(35, 120);
  Resizes session;
  // The first fit turns the 35x120 screen into 31 rows of 120, reports that size and resizes the
  // grid.
  session.fit(s, cell, {0, 0, 960, 540});
  ASSERT_EQ(session.sizes.size(), 1u);
  EXPECT_EQ(session.sizes[0], (GridSize{120, 31}));
  EXPECT_EQ(s.cols, 120u);
  EXPECT_EQ(s.rows, 31u);
  EXPECT_EQ(s.grid.size(), 31u);
    // A window resize of less than one cell changes nothing.
  session.fit(s, cell, {0, 0, 967, 543});
  // 961/8 = 120.1 and 528/17 = 31.06 still floor to {120, 31}.
  session.fit(s, cell, {0, 0, 961, 528});
  session.fit(s, cell, {0, 0, 960, 540});
  EXPECT_EQ(session.sizes.size(), 1u);
    // One cell more each way is a change.
  session.fit(s, cell, {0, 0, 968, 557});
  ASSERT_EQ(session.sizes.size(), 2u);
  EXPECT_EQ(session.sizes[1], (GridSize{121, 32}));
}

TEST(Fit, NothingBeforeTheCellIsMeasured) {
  TermScreen s = new_grid(35, 120);
  // A zero cell width or height counts as unmeasured: no size is returned and the screen is left
  // unchanged.
  for (CellSize unmeasured : {CellSize{0, 0}, CellSize{8, 0}, CellSize{0, 17}}) {
    EXPECT_FALSE(fit_screen_to_area(s, unmeasured, {0, 0, 100, 40}));
    EXPECT_EQ(s.cols, 120u);
    EXPECT_EQ(s.rows, 35u);
  }
}

TEST(Fit, EmptyScreenGrowsToTheMinimum) {
  TermScreen s = new_grid(0, 0);
  // A 10x10 area is below both minimums, so the 0x0 screen grows to 20 columns and 5 rows, a
  // change that is reported.
  auto size = fit_screen_to_area(s, cell, {0, 0, 10, 10});
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, (GridSize{20, 5}));
  EXPECT_EQ(s.grid.size(), 5u);
  EXPECT_EQ(s.grid[0].size(), 20u);
}

// --- colours ---------------------------------------------------------------------------------

struct PaletteCase {
  int index;
  Rgba expected;
};

class Palette : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(Palette, ResolvesIndexedColours) {
  const auto [index, expected] = GetParam();
  const auto c = TermColor::indexed(static_cast<std::uint8_t>(index));
  // An indexed colour resolves the same in either slot.
  EXPECT_EQ(resolve_color(c, ColorSlot::Foreground, default_fg, default_bg), expected);
  EXPECT_EQ(resolve_color(c, ColorSlot::Background, default_fg, default_bg), expected);
}

// Indices 0 to 15 take the fixed table shown. Indices 16 to 231 form a 6x6x6 cube with index = 16
// + 36r + 6g + b: 67 is 16 + 36 + 12 + 3, giving levels 1, 2, 3 = 95, 135, 175, and 196 is 16 +
// 180, pure level-5 red = 255. Indices 232 to 255 are greys of 8 + 10 x (index - 232): 244 gives
// 128 and 255 gives 238, which is 0xee.
INSTANTIATE_TEST_SUITE_P(
    Table, Palette,
    ::testing::Values(PaletteCase{0, {0, 0, 0, 255}}, PaletteCase{1, {0xaa, 0, 0, 255}},
                      PaletteCase{3, {0xaa, 0x55, 0x00, 255}}, PaletteCase{7, {0xaa, 0xaa, 0xaa, 255}},
                      PaletteCase{8, {0x55, 0x55, 0x55, 255}}, PaletteCase{12, {0x55, 0x55, 0xff, 255}},
                      PaletteCase{15, {0xff, 0xff, 0xff, 255}}, PaletteCase{16, {0, 0, 0, 255}},
                      PaletteCase{17, {0, 0, 95, 255}}, PaletteCase{67, {95, 135, 175, 255}},
                      PaletteCase{196, {0xff, 0, 0, 255}}, PaletteCase{231, {0xff, 0xff, 0xff, 255}},
                      PaletteCase{232, {8, 8, 8, 255}}, PaletteCase{244, {128, 128, 128, 255}},
                      PaletteCase{255, {0xee, 0xee, 0xee, 255}}),
    [](const ::testing::TestParamInfo<PaletteCase>& param_info) { return "index_" + std::to_string(param_info.param.index); });

TEST(ResolveColor, DefaultFollowsTheSlotAndRgbIsOpaque) {
  // The default colour takes the slot's own default, and RGB values come back with alpha 255.
  EXPECT_EQ(resolve_color(TermColor::default_color(), ColorSlot::Foreground, default_fg, default_bg), default_fg);
  EXPECT_EQ(resolve_color(TermColor::default_color(), ColorSlot::Background, default_fg, default_bg), default_bg);
  EXPECT_EQ(resolve_color(TermColor::rgb(1, 2, 3), ColorSlot::Background, default_fg, default_bg),
            (Rgba{1, 2, 3, 255}));
}

// --- painting --------------------------------------------------------------------------------

struct RectCall {
  float x0, y0, x1, y1;
  Rgba colour;
  bool premultiplied;
  // Defaulted equality lets EXPECT_EQ compare recorded calls field by field.
  bool operator==(const RectCall&) const = default;
};
struct GlyphCall {
  float x, y;
  char32_t ch;
  Rgba colour;
  bool operator==(const GlyphCall&) const = default;
};
using Call = std::variant<RectCall, GlyphCall>;

// Plain fill_rect calls count as backgrounds and premultiplied fills as the cursor block. Marks go
// to their own list and never into calls, so the call counts and order below ignore them.
class RecordingPainter final : public Painter {
public:
  std::vector<Call> calls;
  void fill_rect(float x0, float y0, float x1, float y1, Rgba c) override {
    calls.emplace_back(RectCall{x0, y0, x1, y1, c, false});
  }
  void glyph(float x, float y, char32_t ch, Rgba c) override { calls.emplace_back(GlyphCall{x, y, ch, c}); }
  void mark(float x, float y, char32_t ch, Rgba c) override { marks.push_back(GlyphCall{x, y, ch, c}); }
  std::vector<GlyphCall> marks;
  void fill_rect_premultiplied(float x0, float y0, float x1, float y1, Rgba c) override {
    calls.emplace_back(RectCall{x0, y0, x1, y1, c, true});
  }

  template <class T> std::vector<T> all() const {
    std::vector<T> out;
    for (const Call& c : calls)
      if (auto* p = std::get_if<T>(&c)) out.push_back(*p);
    return out;
  }
  std::vector<RectCall> backgrounds() const {
    std::vector<RectCall> out;
    for (const RectCall& r : all<RectCall>())
      if (!r.premultiplied) out.push_back(r);
    return out;
  }
  std::vector<RectCall> cursors() const {
    std::vector<RectCall> out;
    for (const RectCall& r : all<RectCall>())
      if (r.premultiplied) out.push_back(r);
    return out;
  }
};

// The default area starts at (10, 20), so expected coordinates carry that offset.
RecordingPainter paint(const TermScreen& s, Rect area = {10, 20, 970, 560}, CellSize c = cell) {
  RecordingPainter p;
  paint_screen(p, s, area, c, default_fg, default_bg);
  return p;
}

TEST(Paint, BlankScreenPaintsOnlyTheCursor) {
  TermScreen s = new_grid(24, 80);
  RecordingPainter p = paint(s);
  ASSERT_EQ(p.calls.size(), 1u);
  // On a blank screen only the cursor block at (0, 0) is drawn: x 10 to 18 and y 20 to 37, one
  // 8x17 cell.
  EXPECT_EQ(p.cursors().at(0), (RectCall{10, 20, 18, 37, cursor_block_color, true}));
}

TEST(Paint, OneRectanglePerRunOfBackground) {
  TermScreen s = new_grid(3, 80);
  // Row 1, columns 10 to 19 in index 4, gives the first rectangle, from x 10 + 80 to 10 + 160.
  for (std::size_t c = 10; c < 20; ++c) s.grid[1][c].bg = TermColor::indexed(4);
    // Row 2: two adjacent runs of different colour, and a run whose colour comes from reversal
    // of a default foreground, which joins an explicit cell of the same colour.
  for (std::size_t c = 0; c < 5; ++c) s.grid[2][c].bg = TermColor::indexed(1);
  for (std::size_t c = 5; c < 8; ++c) s.grid[2][c].bg = TermColor::rgb(0xaa, 0, 0);  // same colour as 1
  for (std::size_t c = 8; c < 10; ++c) s.grid[2][c].bg = TermColor::indexed(2);
  s.grid[2][78].reverse = true;
  s.grid[2][79].bg = TermColor::rgb(0xcc, 0xcc, 0xcc);
  s.cursor_visible = false;
  // Runs merge by resolved colour: index 1 and rgb aa0000 form one rectangle over columns 0 to 7,
  // x 10 to 74. Reversed column 78 takes the default foreground cccccc as its background, so it
  // joins column 79 in x 634 to 650.
  const auto rects = paint(s).backgrounds();
  const std::vector<RectCall> expected{
      {10 + 80, 20 + 17, 10 + 160, 20 + 34, {0, 0, 0xaa, 255}, false},
      {10, 20 + 34, 10 + 64, 20 + 51, {0xaa, 0, 0, 255}, false},
      {10 + 64, 20 + 34, 10 + 80, 20 + 51, {0, 0xaa, 0, 255}, false},
      {10 + 624, 20 + 34, 10 + 640, 20 + 51, default_fg, false},
  };
  EXPECT_EQ(rects, expected);
}

TEST(Paint, ExplicitColourEqualToTheDefaultBackgroundIsNotPainted) {
  TermScreen s = new_grid(2, 20);
  for (auto& c : s.grid[0]) c.bg = TermColor::rgb(0x18, 0x18, 0x18);
  // Cells whose resolved background equals default_bg are left unfilled.
  EXPECT_TRUE(paint(s).backgrounds().empty());
}

TEST(Paint, OneGlyphPerNonBlankCellAtItsTopLeft) {
  TermScreen s = new_grid(2, 20);
  feed_all(s, "a b\r\n\xe2\x94\x80");
  s.grid[1][5].ch = 0;  // U+0000 is blank too
  s.cursor_visible = false;
  // Blank cells, the space and the zeroed cell, get no glyph. "b" in column 2 is drawn at x 10 + 2
  // x 8 = 26, and row 1 starts at y 20 + 17 = 37.
  const auto glyphs = paint(s).all<GlyphCall>();
  const std::vector<GlyphCall> expected{
      {10, 20, U'a', default_fg},
      {26, 20, U'b', default_fg},
      {10, 37, U'\u2500', default_fg},
  };
  EXPECT_EQ(glyphs, expected);
}

TEST(Paint, EachRowBackgroundsBeforeGlyphsTopToBottomCursorLast) {
  TermScreen s = new_grid(2, 20);
  feed_all(s, "\x1b[41mx\r\n\x1b[42my");
  const auto& calls = paint(s).calls;
  // There are five calls: row 0's background and 'x', row 1's background and 'y', then the cursor
  // block at row 1, column 1.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_TRUE(std::holds_alternative<RectCall>(calls[0]));
  EXPECT_EQ(std::get<GlyphCall>(calls[1]).ch, U'x');
  EXPECT_TRUE(std::holds_alternative<RectCall>(calls[2]));
  EXPECT_EQ(std::get<GlyphCall>(calls[3]).ch, U'y');
  EXPECT_TRUE(std::get<RectCall>(calls[4]).premultiplied);
}

struct CellColourCase {
  const char* name;
  const char* output;
  Rgba text;
  std::optional<Rgba> background;  // none: the default, unpainted
};

class CellColours : public ::testing::TestWithParam<CellColourCase> {};

TEST_P(CellColours, TextAndBackground) {
  TermScreen s = new_grid(2, 20);
  s.cursor_visible = false;
  feed_all(s, GetParam().output);
  RecordingPainter p = paint(s);
  const auto glyphs = p.all<GlyphCall>();
  ASSERT_EQ(glyphs.size(), 1u);
  EXPECT_EQ(glyphs[0].colour, GetParam().text);
  const auto rects = p.backgrounds();
  if (GetParam().background) {
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].colour, *GetParam().background);
  } else {
    EXPECT_TRUE(rects.empty());
  }
}

// Bold without reverse raises each channel by 40, capped at 255: aa0000 becomes d22828, cccccc
// becomes f4f4f4, and 250, 10, 230 becomes 255, 50, 255. Reverse swaps the resolved colours, so
// default text shows default_bg on a default_fg background. A bold reversed cell is not
// brightened.
INSTANTIATE_TEST_SUITE_P(
    Cases, CellColours,
    ::testing::Values(CellColourCase{"plain", "x", default_fg, std::nullopt},
                      CellColourCase{"bold_red_brightened", "\x1b[1;31mx", {0xd2, 0x28, 0x28, 255}, std::nullopt},
                      CellColourCase{"bold_capped", "\x1b[1;38;2;250;10;230mx", {255, 50, 255, 255}, std::nullopt},
                      CellColourCase{"bold_default", "\x1b[1mx", {0xf4, 0xf4, 0xf4, 255}, std::nullopt},
                      CellColourCase{"bold_reverse_not_brightened", "\x1b[1;7;31mx", default_bg, Rgba{0xaa, 0, 0, 255}},
                      CellColourCase{"reverse_defaults", "\x1b[7mx", default_bg, default_fg},
                      CellColourCase{"reverse_both_set", "\x1b[7;31;44mx", {0, 0, 0xaa, 255}, Rgba{0xaa, 0, 0, 255}},
                      CellColourCase{"cube_background", "\x1b[48;5;196mx", default_fg, Rgba{0xff, 0, 0, 255}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Paint, CursorFollowsTheCursorAndHidesInPendingWrap) {
  TermScreen s = new_grid(5, 20);
  feed_all(s, "\x1b[3;5H");
  auto cursors = paint(s, {0, 0, 160, 85}).cursors();
  ASSERT_EQ(cursors.size(), 1u);
  // CSI 3;5 H puts the cursor at row 2, column 4, so from the origin the block spans x 32 to 40
  // and y 34 to 51.
  EXPECT_EQ(cursors[0], (RectCall{32, 34, 40, 51, cursor_block_color, true}));

    // A character in the last column leaves the cursor in the pending-wrap position: no block.
  feed_all(s, "\x1b[3;20Hz");
  // cursor_col equal to cols is the pending-wrap position, where no block is drawn.
  ASSERT_EQ(s.cursor_col, s.cols);
  EXPECT_TRUE(paint(s).cursors().empty());
    // The next character wraps and the block comes back.
  feed_all(s, "w");
  EXPECT_EQ(paint(s).cursors().size(), 1u);
    // So does a movement.
  feed_all(s, "\x1b[3;20Hz\x1b[D");
  EXPECT_EQ(paint(s).cursors().size(), 1u);
}

TEST(Paint, HiddenCursorDrawsNoBlock) {
  TermScreen s = new_grid(5, 20);
  feed_all(s, "\x1b[?25l");
  // With the cursor hidden, a blank screen paints nothing at all.
  EXPECT_TRUE(paint(s).calls.empty());
  feed_all(s, "\x1b[?25h");
  EXPECT_EQ(paint(s).cursors().size(), 1u);
}

TEST(Paint, NothingBeforeTheCellIsMeasured) {
  TermScreen s = new_grid(5, 20);
  feed_all(s, "\x1b[41mhello");
  // A zero cell size paints nothing, even with coloured text on screen.
  EXPECT_TRUE(paint(s, {0, 0, 160, 85}, {0, 0}).calls.empty());
}

TEST(Paint, ScreenLargerThanTheAreaIsPaintedWhole) {
  TermScreen s = new_grid(5, 20);
  feed_all(s, "\x1b[5;20H\x1b[41mz");
  // The 50x20 area is far smaller than the 160x85 grid, but painting is not clipped. 'z' at row 4,
  // column 19 still lands at x 152, y 68 with its red background.
  RecordingPainter p = paint(s, {0, 0, 50, 20});
  const auto glyphs = p.all<GlyphCall>();
  ASSERT_EQ(glyphs.size(), 1u);
  EXPECT_EQ(glyphs[0].x, 19 * 8);
  EXPECT_EQ(glyphs[0].y, 4 * 17);
  EXPECT_EQ(p.backgrounds().size(), 1u);
}

}  // namespace
}  // namespace quill::term
