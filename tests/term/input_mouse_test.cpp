// Mouse reports and the frame's joined input: SGR and X10 forms, press, drag, release, motion,
// wheel, touch, the menu's secondary click and the input gate.

#include <gtest/gtest.h>

#include "term/input/mouse_encoding.hpp"
#include "term/input/mouse_reports.hpp"
#include "term/input/terminal_input.hpp"
#include "term/screen.hpp"

namespace quill::term {
namespace {

// Cells are 8 points wide and 17 high; at_cell adds half of each (4 and 8) to reach a cell's
// centre.
constexpr CellSize cell{8, 17};
// 640 / 8 = 80 columns and 408 / 17 = 24 rows, which matches the 24 x 80 grid made by screen_with.
constexpr Rect area{0, 0, 640, 408};  // 80 x 24 cells

// --- encoding --------------------------------------------------------------------------------

struct EncodeCase {
  // The button number as passed to encode_mouse; motion and wheel offsets show up only in the
  // encoded bytes.
  std::uint8_t button;
  // Zero-based; both forms send them plus one, so column 3 appears as 4.
  std::uint16_t col, row;
  MouseReportKind kind;
  bool sgr;
  std::string bytes;
};

// Each case encodes a single report, with no tracker or screen involved.
class EncodeMouse : public ::testing::TestWithParam<EncodeCase> {};

// e.g. sgr_press_button0_col3_row0
std::string encode_case_name(const ::testing::TestParamInfo<EncodeCase>& param_info) {
  const EncodeCase& c = param_info.param;
  // Indexed by the enum's value, so this table depends on the enum listing Press, Release and
  // Motion in that order.
  static const char* const kinds[] = {"press", "release", "motion"};
  return std::string(c.sgr ? "sgr_" : "x10_") + kinds[static_cast<int>(c.kind)] + "_button" + std::to_string(c.button) +
         "_col" + std::to_string(c.col) + "_row" + std::to_string(c.row);
}

TEST_P(EncodeMouse, GivesTheReport) {
  const EncodeCase& c = GetParam();
  // The reports go straight from arguments to bytes; the cases below give the rules.
  EXPECT_EQ(encode_mouse(c.button, c.col, c.row, c.kind, c.sgr), c.bytes);
}

// SGR sends button;col+1;row+1 and ends with M, or with m on release; motion adds 32, so button 3
// gives 35. X10 sends three bytes of 32 + value: a release always sends button 3 (0x23) whatever
// was held, motion adds 32 (button 1 gives 0x41), and coordinates stop at 0xff, so column 222
// gives 32 + 223 = 255 and column 300 gives 255 too.
INSTANTIATE_TEST_SUITE_P(
    Table, EncodeMouse,
    ::testing::Values(EncodeCase{0, 0, 0, MouseReportKind::Press, true, "\x1b[<0;1;1M"},
                      EncodeCase{0, 3, 0, MouseReportKind::Motion, true, "\x1b[<32;4;1M"},
                      EncodeCase{0, 3, 0, MouseReportKind::Release, true, "\x1b[<0;4;1m"},
                      EncodeCase{2, 65534, 999, MouseReportKind::Release, true, "\x1b[<2;65535;1000m"},
                      EncodeCase{3, 9, 4, MouseReportKind::Motion, true, "\x1b[<35;10;5M"},
                      EncodeCase{64, 1, 1, MouseReportKind::Press, true, "\x1b[<64;2;2M"},
                      EncodeCase{0, 0, 0, MouseReportKind::Press, false, std::string("\x1b[M\x20\x21\x21")},
                      EncodeCase{0, 3, 0, MouseReportKind::Release, false, std::string("\x1b[M\x23\x24\x21")},
                      EncodeCase{2, 3, 0, MouseReportKind::Release, false, std::string("\x1b[M\x23\x24\x21")},
                      EncodeCase{1, 0, 0, MouseReportKind::Motion, false, std::string("\x1b[M\x41\x21\x21")},
                      EncodeCase{65, 0, 0, MouseReportKind::Press, false, std::string("\x1b[M\x61\x21\x21")},
                      EncodeCase{0, 300, 222, MouseReportKind::Press, false, std::string("\x1b[M\x20\xff\xff")},
                      EncodeCase{0, 222, 221, MouseReportKind::Press, false, std::string("\x1b[M\x20\xff\xfe")}),
    encode_case_name);

// --- gathering -------------------------------------------------------------------------------

struct Mode {
  // By default clicks are reported in SGR form; the test names call drag mode 1002, motion mode
  // 1003 and SGR 1006.
  bool click = true, drag = false, motion = false, sgr = true;
};

// 24 x 80 matches area and cell, so at_cell(c, r) lands on grid cell (c, r).
TermScreen screen_with(Mode m) {
  TermScreen s = new_grid(24, 80);
  s.mouse_click = m.click;
  s.mouse_drag = m.drag;
  s.mouse_motion = m.motion;
  s.mouse_sgr = m.sgr;
  return s;
}

// Cell (c, r)'s centre.
Point at_cell(float c, float r) { return {c * cell.width + 4, r * cell.height + 8}; }

// The pointer alone, with no button change: a drag or motion frame.
FrameInput over(Point p) {
  FrameInput f;
  f.pointer = p;
  return f;
}

// Also sets interaction, which the report code uses when the pointer is missing, as
// InteractionPositionStandsInForTheMissingPointer shows.
FrameInput press(Point p, std::size_t button = 0) {
  FrameInput f = over(p);
  f.pressed[button] = true;
  f.interaction = p;
  return f;
}

// Sets no interaction, unlike press.
FrameInput release(Point p, std::size_t button = 0) {
  FrameInput f = over(p);
  f.released[button] = true;
  return f;
}

// A single vertical event; the default position at_cell(1, 1) shows up in reports as column 2, row
// 2.
FrameInput wheel(float dy, WheelUnit unit = WheelUnit::Point, Point p = at_cell(1, 1)) {
  FrameInput f = over(p);
  f.wheel.push_back({0, dy, unit});
  return f;
}

// Keeps one screen and one tracker across frames, so a held button, the last reported cell and the
// wheel remainder carry from one frame() call to the next.
struct Mouse {
  explicit Mouse(TermScreen s) : screen(std::move(s)) {}
  TermScreen screen;
  MouseTracker tracker;
  bool secondary_opens_menu = false;
  // Each call is one frame; the returned string holds every report that frame produced,
  // concatenated.
  std::string frame(const FrameInput& f) {
    return gather_mouse_reports(tracker, screen, f, area, cell, secondary_opens_menu);
  }
};

// Drag reports add 32 to the button, a frame that stays in the same cell sends nothing, and the
// release uses m at the last cell.
TEST(MouseReports, PressDragReleaseInSgr) {
  Mouse run{screen_with({})};
  EXPECT_EQ(run.frame(press(at_cell(0, 0))), "\x1b[<0;1;1M");
  EXPECT_EQ(run.frame(over(at_cell(1, 0))), "\x1b[<32;2;1M");
  EXPECT_EQ(run.frame(over(at_cell(1, 0))), "");  // same cell: nothing
  EXPECT_EQ(run.frame(over(at_cell(3, 0))), "\x1b[<32;4;1M");
  EXPECT_EQ(run.frame(release(at_cell(3, 0))), "\x1b[<0;4;1m");
  EXPECT_FALSE(run.tracker.button_held);
}

// 0x20 is the press of button 0, 0x40 is 32 + 32 for a drag, and 0x23 is the X10 release code.
TEST(MouseReports, PressDragReleaseInX10) {
  Mouse run{screen_with({.sgr = false})};
  EXPECT_EQ(run.frame(press(at_cell(0, 0))), std::string("\x1b[M\x20\x21\x21"));
  EXPECT_EQ(run.frame(over(at_cell(3, 0))), std::string("\x1b[M\x40\x24\x21"));
  EXPECT_EQ(run.frame(release(at_cell(3, 0))), std::string("\x1b[M\x23\x24\x21"));
}

// Button 1 gives press 1, drag 33 (1 + 32) and release 1; with no button held, motion is silent.
TEST(MouseReports, Mode1002BehavesLike1000) {
  Mouse run{screen_with({.click = false, .drag = true})};
  EXPECT_EQ(run.frame(over(at_cell(5, 5))), "");  // no motion without a button
  EXPECT_EQ(run.frame(press(at_cell(5, 5), 1)), "\x1b[<1;6;6M");
  EXPECT_EQ(run.frame(over(at_cell(6, 5))), "\x1b[<33;7;6M");
  EXPECT_EQ(run.frame(release(at_cell(6, 5), 1)), "\x1b[<1;7;6m");
}

// With no button held, motion reports use 35, which is 32 plus the no-button value 3.
TEST(MouseReports, Mode1003ReportsMotionWithoutAButton) {
  Mouse run{screen_with({.click = false, .motion = true})};
  EXPECT_EQ(run.frame(over(at_cell(2, 3))), "\x1b[<35;3;4M");
  EXPECT_EQ(run.frame(over(at_cell(2, 3))), "");
  EXPECT_EQ(run.frame(over(at_cell(4, 3))), "\x1b[<35;5;4M");
    // Outside the area nothing moves without a button.
  EXPECT_EQ(run.frame(over({700, 10})), "");
}

// Press and release in one frame both go out, the press first, and nothing is left held.
TEST(MouseReports, ClickWithinOneFrameIsPressAndRelease) {
  Mouse run{screen_with({})};
  FrameInput f = press(at_cell(2, 2));
  f.released[0] = true;
  EXPECT_EQ(run.frame(f), "\x1b[<0;3;3M\x1b[<0;3;3m");
  EXPECT_FALSE(run.tracker.button_held);
}

// Turning the mode off while a button is held drops the hold silently, so a later release cannot
// be reported.
TEST(MouseReports, NoModeReportsNothingAndForgetsTheHold) {
  Mouse run{screen_with({})};
  EXPECT_FALSE(run.frame(press(at_cell(0, 0))).empty());
  run.screen.mouse_click = false;
  EXPECT_EQ(run.frame(release(at_cell(0, 0))), "");
  EXPECT_FALSE(run.tracker.button_held);
    // 1006 alone is no mode.
  Mouse sgr_only{screen_with({.click = false, .sgr = true})};
  EXPECT_EQ(sgr_only.frame(press(at_cell(0, 0))), "");
}

// With no pointer and no interaction point, or with a zero cell size, there is no cell to report,
// and no hold starts.
TEST(MouseReports, NoPositionOrUnmeasuredCellReportsNothing) {
  Mouse run{screen_with({})};
  FrameInput nowhere;
  nowhere.pressed[0] = true;
  EXPECT_EQ(run.frame(nowhere), "");
  MouseTracker tracker;
  EXPECT_EQ(gather_mouse_reports(tracker, run.screen, press(at_cell(0, 0)), area, {}, false), "");
  EXPECT_FALSE(tracker.button_held);
}

// The pointer is unset here, so the press is placed at the interaction point, cell (7, 2), which
// reports as 8;3.
TEST(MouseReports, InteractionPositionStandsInForTheMissingPointer) {
  Mouse run{screen_with({})};
  FrameInput f;
  f.interaction = at_cell(7, 2);
  f.pressed[0] = true;
  EXPECT_EQ(run.frame(f), "\x1b[<0;8;3M");
}

TEST(MouseReports, APointerThatLeftTheWindowMakesNoMotionAtTheLastPress) {
    // Mode 1003 with clicks: a click at column 8, row 4, then the pointer leaves the window,
    // which forgets it; the place of the press is still known, but it is not where the pointer is.
  Mouse run{screen_with({.click = true, .motion = true})};
  // Kept so the frame after the pointer leaves can carry the same stale interaction point.
  FrameInput down = press(at_cell(7, 3));
  EXPECT_EQ(run.frame(down), "\x1b[<0;8;4M");
  EXPECT_EQ(run.frame(release(at_cell(7, 3))), "\x1b[<0;8;4m");
  EXPECT_EQ(run.frame(over(at_cell(9, 3))), "\x1b[<35;10;4M");
  FrameInput gone;
  gone.interaction = down.interaction;
  EXPECT_EQ(run.frame(gone), "") << "no motion report at the last pressed cell";
    // Back over the window, motion is reported where the pointer is.
  EXPECT_EQ(run.frame(over(at_cell(2, 2))), "\x1b[<35;3;3M");
}

// x = 641 lies past the 640-point area; a press under a layer is dropped as well, and neither
// starts a hold.
TEST(MouseReports, PressOutsideOrUnderALayerIsNotReported) {
  Mouse run{screen_with({})};
  EXPECT_EQ(run.frame(press({641, 10})), "");
  FrameInput covered = press(at_cell(1, 1));
  covered.pointer_over_layer = true;
  EXPECT_EQ(run.frame(covered), "");
  EXPECT_FALSE(run.tracker.button_held);
    // The area's edges are inside (the bottom-right corner maps to the last cell).
  EXPECT_EQ(run.frame(press({640, 408})), "\x1b[<0;80;24M");
}

// While a button is held, positions outside the area clamp to the nearest edge cell: (-50, -50)
// gives 1;1 and (5000, 5000) gives 80;24.
TEST(MouseReports, HeldDragLeavingTheAreaReportsTheEdgeCell) {
  Mouse run{screen_with({})};
  run.frame(press(at_cell(10, 10)));
  EXPECT_EQ(run.frame(over({-50, -50})), "\x1b[<32;1;1M");
  EXPECT_EQ(run.frame(over({5000, 5000})), "\x1b[<32;80;24M");
  FrameInput covered = release({5000, 5000});
  covered.pointer_over_layer = true;  // a held button reports even under a layer
  EXPECT_EQ(run.frame(covered), "\x1b[<0;80;24m");
}

// A second button pressed during a hold sends nothing, and its release reports button 0, the one
// that was held.
TEST(MouseReports, PressWhileHeldIsNotReported) {
  Mouse run{screen_with({})};
  run.frame(press(at_cell(1, 1)));
  EXPECT_EQ(run.frame(press(at_cell(1, 1), 2)), "");
    // Any release ends the hold with the held button's number.
  EXPECT_EQ(run.frame(release(at_cell(1, 1), 2)), "\x1b[<0;2;2m");
}

// Buttons 1 and 2 both press in one frame; the lower index, 1, is the one reported.
TEST(MouseReports, FirstPressOfTheFrameWinsInButtonOrder) {
  Mouse run{screen_with({})};
  FrameInput f = press(at_cell(1, 1), 2);
  f.pressed[1] = true;
  EXPECT_EQ(run.frame(f), "\x1b[<1;2;2M");
}

// Button 2 counts as the secondary button here: with the menu flag set, its press sends nothing
// and starts no hold, while without the flag it is an ordinary press.
TEST(MouseReports, SecondaryPressThatOpensTheMenuIsNotReported) {
  Mouse menu{screen_with({})};
  menu.secondary_opens_menu = true;
  EXPECT_EQ(menu.frame(press(at_cell(1, 1), 2)), "");
  EXPECT_FALSE(menu.tracker.button_held);
  Mouse plain{screen_with({})};
  EXPECT_EQ(plain.frame(press(at_cell(1, 1), 2)), "\x1b[<2;2;2M");
}

// The expected number of up reports (64) and down reports (65), and the wheel remainder the
// tracker should keep afterwards.
struct WheelCase {
  const char* name;
  std::vector<WheelEvent> events;
  int up_reports;
  int down_reports;
  float kept;
};

class Wheel : public ::testing::TestWithParam<WheelCase> {};

// With 17-point cells a step is 51 points: 120 gives 2 up and keeps 18; 600 stops at 3 and keeps
// 0; a line counts as 17, so -7 lines (-119) give 2 down and keep -17; a page is the area's 408,
// so -0.25 gives -102, 2 down.
TEST_P(Wheel, ReportsStepsAndKeepsTheRest) {
  Mouse run{screen_with({})};
  FrameInput f = over(at_cell(1, 1));
  f.wheel = GetParam().events;
  const std::string out = run.frame(f);
  std::string expected;
  for (int i = 0; i < GetParam().up_reports; ++i) expected += "\x1b[<64;2;2M";
  for (int i = 0; i < GetParam().down_reports; ++i) expected += "\x1b[<65;2;2M";
  EXPECT_EQ(out, expected);
  // FLOAT_EQ because the remainder is built from float arithmetic.
  EXPECT_FLOAT_EQ(run.tracker.wheel_accum, GetParam().kept);
}

// Cell height 17: the step is 51 points.
INSTANTIATE_TEST_SUITE_P(
    Cases, Wheel,
    ::testing::Values(WheelCase{"points_120_up", {{0, 120, WheelUnit::Point}}, 2, 0, 18},
                      WheelCase{"points_600_capped", {{0, 600, WheelUnit::Point}}, 3, 0, 0},
                      WheelCase{"exactly_three_steps", {{0, 153, WheelUnit::Point}}, 3, 0, 0},
                      WheelCase{"down_lines", {{0, -7, WheelUnit::Line}}, 0, 2, -17},
                      WheelCase{"lines_summed", {{0, 2, WheelUnit::Line}, {0, 1, WheelUnit::Line}}, 1, 0, 0},
                      WheelCase{"page_uses_area_height", {{0, -0.25f, WheelUnit::Page}}, 0, 2, 0},
                      WheelCase{"below_one_step", {{0, 50, WheelUnit::Point}}, 0, 0, 50},
                      WheelCase{"horizontal_ignored", {{500, 0, WheelUnit::Point}}, 0, 0, 0},
                      WheelCase{"opposite_cancel", {{0, 60, WheelUnit::Point}, {0, -60, WheelUnit::Point}}, 0, 0, 0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// 30 + 30 = 60 passes the 51-point step once and keeps 9; in X10 the report is 0x60 (32 + 64) at
// column and row bytes 0x22 (32 + 2).
TEST(MouseReports, WheelRemainderCarriesToLaterFrames) {
  Mouse run{screen_with({.sgr = false})};
  EXPECT_EQ(run.frame(wheel(30)), "");
  EXPECT_EQ(run.frame(wheel(30)), std::string("\x1b[M\x60\x22\x22"));
  EXPECT_FLOAT_EQ(run.tracker.wheel_accum, 9);
}

// Cells 5 high still need 30 points: 29 sends nothing, and one point more reports. Position (12,
// 25) falls in cell 3, 5 of a 4 x 5 grid, so the report reads 4;6.
TEST(MouseReports, WheelStepIsAtLeastThirtyPoints) {
  MouseTracker tracker;
  TermScreen s = screen_with({});
  EXPECT_EQ(gather_mouse_reports(tracker, s, wheel(29), area, {4, 5}, false), "");
  EXPECT_EQ(gather_mouse_reports(tracker, s, wheel(1), area, {4, 5}, false), "\x1b[<64;4;6M");
}

// A wheel outside the area adds nothing to the remainder.
TEST(MouseReports, WheelOutsideTheAreaIsIgnored) {
  Mouse run{screen_with({})};
  EXPECT_EQ(run.frame(wheel(200, WheelUnit::Point, {700, 10})), "");
  EXPECT_EQ(run.tracker.wheel_accum, 0);
}

// Origin (44, 93) is cell (5, 5). Moving 10 points (x 54) stays silent; moving 25 (x 69, cell 8)
// reports 9 and clears touch_origin; moving 17 (x 61, cell 7) then reports 8.
TEST(MouseReports, TouchStaysOnItsCellUntilTheFingerMovesTwentyPoints) {
  Mouse run{screen_with({})};
  const Point origin = at_cell(5, 5);  // (44, 93); the cell border to the right is at x = 48
  FrameInput down = press(origin);
  down.touch_active = true;
  EXPECT_EQ(run.frame(down), "\x1b[<0;6;6M");
  FrameInput moved = over({origin.x + 10, origin.y});
  moved.touch_active = true;
  EXPECT_EQ(run.frame(moved), "");
  moved.pointer = Point{origin.x + 25, origin.y};
  EXPECT_EQ(run.frame(moved), "\x1b[<32;9;6M");
  EXPECT_FALSE(run.tracker.touch_origin);
    // Once released from the origin, small moves count.
  moved.pointer = Point{origin.x + 17, origin.y};
  EXPECT_EQ(run.frame(moved), "\x1b[<32;8;6M");
}

// Press at x 47 is column 5; release at x 52 would be column 6, but it is within 20 points of the
// origin, so the pressed cell, 6;6, is reported.
TEST(MouseReports, TouchReleaseNearTheOriginReportsThePressedCell) {
  Mouse run{screen_with({})};
  FrameInput down = press({47, 93});
  down.touch_active = true;
  run.frame(down);
  FrameInput up = release({52, 93});  // across the border, 5 points away
  up.touch_active = true;
  EXPECT_EQ(run.frame(up), "\x1b[<0;6;6m");
}

// A mouse press sets no origin, so x 52 reports column 7 at once.
TEST(MouseReports, MousePressHasNoTouchOrigin) {
  Mouse run{screen_with({})};
  run.frame(press({47, 93}));
  EXPECT_FALSE(run.tracker.touch_origin);
  EXPECT_EQ(run.frame(over({52, 93})), "\x1b[<32;7;6M");
}

// --- the joined input and the gate -----------------------------------------------------------

TEST(TerminalInput, KeysComeBeforeMouseInOneBuffer) {
  // Key bytes come first, with the paste's newline turned into CR, and the mouse press follows
  // them.
  TermScreen s = screen_with({});
  MouseTracker tracker;
  FrameInput f = press(at_cell(0, 0));
  f.events.push_back({InputEvent::Paste{"one\ntwo"}});
  f.events.push_back({InputEvent::KeyPress{Key::Enter}});
  EXPECT_EQ(gather_terminal_input(InputGate::Open, tracker, s, f, area, cell, false), "one\rtwo\r\x1b[<0;1;1M");
}

// A closed gate clears the hold, the last cell, the touch origin and the wheel remainder;
// wheel_accum is set to 20 only so its reset can be seen.
TEST(TerminalInput, ClosedGateSendsNothingAndEndsAHoldWithoutRelease) {
  TermScreen s = screen_with({});
  MouseTracker tracker;
  gather_terminal_input(InputGate::Open, tracker, s, press(at_cell(0, 0)), area, cell, false);
  ASSERT_TRUE(tracker.button_held);
  tracker.wheel_accum = 20;

    // The menu opens: keys, wheel and the release go nowhere.
  FrameInput f = release(at_cell(2, 0));
  f.events.push_back({InputEvent::Text{"x"}});
  f.events.push_back({InputEvent::Copy{}});
  f.wheel.push_back({0, 500, WheelUnit::Point});
  EXPECT_EQ(gather_terminal_input(InputGate::Closed, tracker, s, f, area, cell, false), "");
  EXPECT_FALSE(tracker.button_held);
  EXPECT_FALSE(tracker.last_cell);
  EXPECT_FALSE(tracker.touch_origin);
  EXPECT_EQ(tracker.wheel_accum, 0);

    // Open again: the earlier release is not reported late, and input flows again.
  EXPECT_EQ(gather_terminal_input(InputGate::Open, tracker, s, over(at_cell(2, 0)), area, cell, false), "");
  FrameInput typed;
  typed.events.push_back({InputEvent::Text{"y"}});
  EXPECT_EQ(gather_terminal_input(InputGate::Open, tracker, s, typed, area, cell, false), "y");
}

}  // namespace
}  // namespace quill::term
