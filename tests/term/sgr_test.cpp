// SGR: what each parameter list does to the pen.

#include <gtest/gtest.h>

#include <string>

#include "support/screen_util.hpp"

namespace quill::term {
namespace {

// Expected pen; every table entry gives all four fields.
struct Pen {
  TermColor fg;
  TermColor bg;
  bool bold = false;
  bool reverse = false;
};

// The name doubles as the test name and picks the starting pen: bold, reverse, foreground 3 and
// background 4, or new_grid's plain pen for names starting with "fresh_".
struct SgrCase {
  const char* name;
  std::string bytes;  // fed after "CSI 1;7;33;44 m" unless the name starts with "fresh_"
  Pen pen;
};

// Lets gtest print a failing case by its name.
std::ostream& operator<<(std::ostream& os, const SgrCase& c) { return os << c.name; }

class Sgr : public ::testing::TestWithParam<SgrCase> {};

constexpr TermColor def = TermColor::default_color();
constexpr TermColor idx(std::uint8_t i) { return TermColor::indexed(i); }

TEST_P(Sgr, SetsThePen) {
  const SgrCase& c = GetParam();
  TermScreen s = new_grid(2, 10);
  // rfind from position 0 can only match at the start, so this is a prefix test.
  if (std::string(c.name).rfind("fresh_", 0) != 0) testing::feed_all(s, "\x1b[1;7;33;44m");
  testing::feed_all(s, c.bytes);
  EXPECT_EQ(s.pen_fg, c.pen.fg);
  EXPECT_EQ(s.pen_bg, c.pen.bg);
  EXPECT_EQ(s.pen_bold, c.pen.bold);
  EXPECT_EQ(s.pen_reverse, c.pen.reverse);
}

// Colour values keep only their low 8 bits: 38;5;300 gives index 44 (300 - 256), and
// 48;2;256;511;65535 gives 0, 255, 255. An extended colour with too few values is dropped. 38;1
// reads its 1 as bold, and 38;2;1;2 leaves bold set. The colon form 38:5 ends at its own end, so
// the following 22 still clears bold. Sub-parameters of other values, as in 4:3, are discarded. A
// '>' marker or an intermediate byte makes a different sequence, which leaves the pen alone.
INSTANTIATE_TEST_SUITE_P(
    Table, Sgr,
    ::testing::Values(
        SgrCase{"reset_0", "\x1b[0m", {def, def, false, false}},
        SgrCase{"no_parameter_is_reset", "\x1b[m", {def, def, false, false}},
        SgrCase{"empty_parameters_reset", "\x1b[;m", {def, def, false, false}},
        SgrCase{"bold_off_22", "\x1b[22m", {idx(3), idx(4), false, true}},
        SgrCase{"reverse_off_27", "\x1b[27m", {idx(3), idx(4), true, false}},
        SgrCase{"fg_default_39", "\x1b[39m", {def, idx(4), true, true}},
        SgrCase{"bg_default_49", "\x1b[49m", {idx(3), def, true, true}},
        SgrCase{"fresh_bold", "\x1b[1m", {def, def, true, false}},
        SgrCase{"fresh_reverse", "\x1b[7m", {def, def, false, true}},
        SgrCase{"fresh_fg_30_37", "\x1b[30m\x1b[37m", {idx(7), def, false, false}},
        SgrCase{"fresh_bg_40_47", "\x1b[40;47m", {def, idx(7), false, false}},
        SgrCase{"fresh_bright_fg", "\x1b[90m", {idx(8), def, false, false}},
        SgrCase{"fresh_bright_fg_97", "\x1b[97m", {idx(15), def, false, false}},
        SgrCase{"fresh_bright_bg", "\x1b[100m", {def, idx(8), false, false}},
        SgrCase{"fresh_bright_bg_107", "\x1b[107m", {def, idx(15), false, false}},
        SgrCase{"fresh_256_fg", "\x1b[38;5;196m", {idx(196), def, false, false}},
        SgrCase{"fresh_256_bg", "\x1b[48;5;21m", {def, idx(21), false, false}},
        SgrCase{"fresh_256_low_bits", "\x1b[38;5;300m", {idx(44), def, false, false}},
        SgrCase{"fresh_rgb_fg", "\x1b[38;2;1;2;3m", {TermColor::rgb(1, 2, 3), def, false, false}},
        SgrCase{"fresh_rgb_bg_low_bits", "\x1b[48;2;256;511;65535m", {def, TermColor::rgb(0, 255, 255), false, false}},
        SgrCase{"colon_256_fg", "\x1b[38:5:196m", {idx(196), idx(4), true, true}},
        SgrCase{"colon_rgb_fg_with_colour_space", "\x1b[38:2::10:20:30m", {TermColor::rgb(10, 20, 30), idx(4), true, true}},
        SgrCase{"colon_rgb_bg_without_colour_space", "\x1b[48:2:10:20:30m", {idx(3), TermColor::rgb(10, 20, 30), true, true}},
        SgrCase{"colon_colour_then_plain_values", "\x1b[38:5:9;22;48:5:1m", {idx(9), idx(1), false, true}},
        SgrCase{"colon_colour_cut_short_uses_only_itself", "\x1b[38:5;22m", {idx(3), idx(4), false, true}},
        SgrCase{"sub_parameters_of_other_values_dropped", "\x1b[4:3;27m", {idx(3), idx(4), true, false}},
        SgrCase{"fresh_short_rgb", "\x1b[38;2;1;2m", {def, def, true, false}},
        SgrCase{"fresh_lone_38", "\x1b[38m", {def, def, false, false}},
        SgrCase{"fresh_38_5_without_index", "\x1b[38;5m", {def, def, false, false}},
        SgrCase{"fresh_38_then_bold", "\x1b[38;1m", {def, def, true, false}},
        SgrCase{"fresh_after_extended_more", "\x1b[38;5;9;1;45m", {idx(9), idx(5), true, false}},
        SgrCase{"fresh_marker_makes_another_sequence", "\x1b[>4;1m", {def, def, false, false}},
        SgrCase{"fresh_intermediate_makes_another_sequence", "\x1b[1 m\x1b[0%m", {def, def, false, false}},
        SgrCase{"unsupported_ignored", "\x1b[2;3;4;5;8;9;21;53m", {idx(3), idx(4), true, true}},
        SgrCase{"fresh_later_values_win", "\x1b[31;32;1;22;1m", {idx(2), def, true, false}}),
    [](const ::testing::TestParamInfo<SgrCase>& param_info) { return std::string(param_info.param.name); });

// The defaults match a fresh screen, so each case names only the flags it changes.
struct ModeCase {
  const char* name;
  std::string bytes;
  bool cursor_visible = true;
  bool click = false;
  bool drag = false;
  bool motion = false;
  bool sgr = false;
};

std::ostream& operator<<(std::ostream& os, const ModeCase& c) { return os << c.name; }

class PrivateModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(PrivateModes, SetFlags) {
  const ModeCase& c = GetParam();
  TermScreen s = testing::screen_after(24, 80, c.bytes);
  EXPECT_EQ(s.cursor_visible, c.cursor_visible);
  EXPECT_EQ(s.mouse_click, c.click);
  EXPECT_EQ(s.mouse_drag, c.drag);
  EXPECT_EQ(s.mouse_motion, c.motion);
  EXPECT_EQ(s.mouse_sgr, c.sgr);
}

// Per the cases, 25 controls the cursor, 1000 click, 1002 drag, 1003 motion and 1006 SGR reports.
// One sequence can set or reset several modes, unknown numbers are skipped, and 1000:5 counts as
// 1000. Without '?', with '>' or with the '$' intermediate, nothing changes.
INSTANTIATE_TEST_SUITE_P(
    Table, PrivateModes,
    ::testing::Values(
        ModeCase{.name = "hide_cursor", .bytes = "\x1b[?25l", .cursor_visible = false},
        ModeCase{.name = "show_again", .bytes = "\x1b[?25l\x1b[?25h"},
        ModeCase{
            .name = "one_sequence_several_modes", .bytes = "\x1b[?25l\x1b[?25;1000;1006h", .click = true, .sgr = true},
        ModeCase{.name = "one_sequence_resets_several",
                 .bytes = "\x1b[?1000;1006h\x1b[?25;1000l",
                 .cursor_visible = false,
                 .sgr = true},
        ModeCase{
            .name = "modes_independent", .bytes = "\x1b[?1000;1002;1003h\x1b[?1002l", .click = true, .motion = true},
        ModeCase{.name = "reset_all", .bytes = "\x1b[?1000;1002;1003;1006h\x1b[?1000;1002;1003;1006l"},
        ModeCase{.name = "without_question_mark_ignored", .bytes = "\x1b[25l\x1b[1000h\x1b[>1002h"},
        ModeCase{.name = "unsupported_ignored", .bytes = "\x1b[?1;47;1047;1048;2004;1004;9;1005;1015h"},
        ModeCase{.name = "question_with_intermediate_is_another_sequence", .bytes = "\x1b[?1000$h"},
        ModeCase{.name = "sub_parameters_dropped", .bytes = "\x1b[?1000:5h", .click = true}),
    [](const ::testing::TestParamInfo<ModeCase>& param_info) { return std::string(param_info.param.name); });

// The blank alternate screen shows as five empty rows joined into "||||". Leaving restores the
// main grid and the cursor at (1, 4), but the green pen set inside, index 2, remains.
TEST(AltScreenMode, SavesClearsAndRestores) {
  TermScreen s = testing::screen_after(5, 10, "main\r\nrow2");
  TermScreen before = s;
  testing::feed_all(s, "\x1b[?1049h");
  ASSERT_TRUE(s.alt_save);
  EXPECT_EQ(testing::screen_text(s), "||||");
  EXPECT_EQ(s.cursor_row, 1u);  // the cursor stays, as in xterm
  testing::feed_all(s, "\x1b[32mvim\x1b[?1049l");
  EXPECT_EQ(s.grid, before.grid);
  EXPECT_EQ(s.cursor_row, 1u);
  EXPECT_EQ(s.cursor_col, 4u);
  EXPECT_EQ(s.pen_fg, TermColor::indexed(2));
}

// CSI 1049 h lacks the '?', so it is another sequence: there is no switch, and "main" stays.
TEST(AltScreenMode, WithoutQuestionMarkDoesNothing) {
  TermScreen s = testing::screen_after(5, 10, "main\x1b[1049h");
  EXPECT_FALSE(s.alt_save);
  EXPECT_EQ(testing::row_text(s, 0), "main");
}

// CSI 2;4 r selects the 1-based rows 2 to 4, which is [1, 4) here. Cursor and mouse modes and the
// region all survive entering and leaving the alternate screen.
TEST(AltScreenMode, ModesAreKeptAcrossTheSwitch) {
  TermScreen s = testing::screen_after(5, 10, "\x1b[?25;1000l\x1b[2;4r\x1b[?1000h\x1b[?1049h\x1b[?1049l");
  EXPECT_FALSE(s.cursor_visible);
  EXPECT_TRUE(s.mouse_click);
  EXPECT_EQ(s.scroll_top, 1u);
  EXPECT_EQ(s.scroll_bottom, 4u);
}

}  // namespace
}  // namespace quill::term
