// The parser: UTF-8 decoding and its carry across reads, ESC/CAN/SUB anywhere, C0 inside
// sequences, parameter and intermediate limits, malformed sequences and dropped strings.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/parser.hpp"
#include "support/screen_util.hpp"
#include "text/utf8.hpp"

namespace quill::term {
namespace {

using testing::row_text;
using text::decode_utf8;
using text::Utf8Step;
using text::valid_utf8;
using testing::screen_after;
using testing::utf8;

const std::string fffd = utf8(U'\uFFFD');

struct TextCase {
  const char* name;
  std::string bytes;
  std::string row0;  // the first row's text afterwards
  std::size_t col;   // the cursor column afterwards
};

std::ostream& operator<<(std::ostream& os, const TextCase& c) { return os << c.name; }

class Decoding : public ::testing::TestWithParam<TextCase> {};

TEST_P(Decoding, PrintsExpectedCells) {
  const TextCase& c = GetParam();
  TermScreen s = screen_after(3, 40, c.bytes);
  EXPECT_EQ(row_text(s, 0), c.row0);
  EXPECT_EQ(s.cursor_col, c.col);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Utf8, Decoding,
    ::testing::Values(
        TextCase{"two_byte", "\xc3\xa9", "\xc3\xa9", 1}, TextCase{"three_byte", "\xe2\x82\xac", "\xe2\x82\xac", 1},
        TextCase{"four_byte_emoji_is_wide", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", 2},
        TextCase{"wide_takes_two_cells_and_a_mark_none", "\xe4\xb8\xad" "e\xcc\x81", "\xe4\xb8\xad" "e\xcc\x81", 3},
        TextCase{"lone_c1_byte_is_executed", "a\x9b" "b", "ab", 2},
        TextCase{"lone_0x80_executed", "\x80", "", 0}, TextCase{"lone_0x9f_executed", "\x9f", "", 0},
        TextCase{"lone_0xa0_replaced", "\xa0", fffd, 1}, TextCase{"lone_0xff_replaced", "\xff", fffd, 1},
        TextCase{"lone_0xfe_replaced", "x\xfe" "y", "x" + fffd + "y", 3},
        TextCase{"encoded_c1_is_executed", "a\xc2\x85" "b", "ab", 2},
        TextCase{"overlong_lead_c0", "\xc0\xaf", fffd + fffd, 2},
        TextCase{"overlong_c0_then_c1_byte", "\xc0\x80", fffd, 1},
        TextCase{"overlong_e0_then_c1_byte", "\xe0\x80\xaf", fffd + fffd, 2},
        TextCase{"surrogate", "\xed\xa0\x80", fffd + fffd, 2},
        TextCase{"above_max", "\xf4\x90\x80\xbf", fffd + fffd, 2},
        TextCase{"f5_lead", "\xf5\xa0", fffd + fffd, 2},
        TextCase{"truncated_three_is_one", "\xe2\x82" "A", fffd + "A", 2},
        TextCase{"truncated_four_is_one", "\xf0\x9f\x98" "A", fffd + "A", 2},
        TextCase{"bad_second_byte_then_c1_byte", "\xe0\x9b", fffd, 1},
        TextCase{"truncated_four_then_c1_byte", "\xf0\x9f\x98\x41", fffd + "A", 2},
        TextCase{"truncated_by_control", "\xe2\x82\r" "A", "A" , 1},
        TextCase{"truncated_by_esc", "\xe2\x82\x1b[2GA", fffd + "A", 2},
        TextCase{"truncated_at_end_of_stream_waits", "ab\xe2\x82", "ab", 2},
        TextCase{"nul_ignored", std::string("a\0b", 3), "ab", 2}),
    [](const ::testing::TestParamInfo<TextCase>& param_info) { return std::string(param_info.param.name); });
// clang-format on

TEST(Utf8Carry, EuroSplitAcrossReads) {
  TermScreen s = new_grid(3, 40);
  TermParser p;
  // The first read stops two bytes into a three-byte character, so nothing is printed yet and the
  // parser keeps both bytes as its carry.
  feed(p, s, "\xe2\x82");
  EXPECT_EQ(s.cursor_col, 0u);
  EXPECT_EQ(p.utf8_carry_len, 2u);
  // The last byte completes U+20AC from the carry, which puts it in cell 0, empties the carry and
  // moves the cursor one column.
  feed(p, s, "\xac");
  EXPECT_EQ(s.grid[0][0].ch, 0x20ACu);
  EXPECT_EQ(s.cursor_col, 1u);
  EXPECT_EQ(p.utf8_carry_len, 0u);
}

// With one byte per read the carry grows to three bytes before the fourth completes the emoji;
// being wide, it fills cells 0 and 1, so 'z' lands in cell 2.
TEST(Utf8Carry, FourByteCharacterOneByteAtATime) {
  TermScreen s = new_grid(3, 40);
  TermParser p;
  for (char b : std::string("\xf0\x9f\x98\x80"
                            "z"))
    feed(p, s, std::string_view(&b, 1));
  EXPECT_EQ(s.grid[0][0].ch, 0x1F600u);
  EXPECT_EQ(s.grid[0][1].ch, wide_continuation);
  EXPECT_EQ(s.grid[0][2].ch, U'z');
}

// Each string is cut after its second byte, between the two bytes of its middle character, and
// must leave the same screen as one read of it.
TEST(Utf8Carry, CompletedCharacterActsAsInOneRead) {
  // An encoded C1 control stays a control, so the screen does not depend on where reads end.
  // clang-format off
  for (std::string bytes : {"a\xc2\x85" "b", "a\xc2\x8a" "b", "a\xc3\xa9" "b"}) {
  // clang-format on
    TermScreen whole = screen_after(3, 40, bytes);
    TermScreen s = new_grid(3, 40);
    TermParser p;
    feed(p, s, bytes.substr(0, 2));
    feed(p, s, bytes.substr(2));
    EXPECT_TRUE(testing::same_screen(s, whole));
  }
  // The encoded C1 control leaves no cell behind, so only "a" and "b" show on row 0, side by side.
  TermScreen s = screen_after(3, 40,
                              "a\xc2\x85"
                              "b");
  EXPECT_EQ(row_text(s, 0), "ab");
}

// After the carried F0 9F, the byte 98 still fits, but 'A' does not; the three bytes become one
// replacement character and 'A' and 'B' print normally.
TEST(Utf8Carry, InvalidContinuationGivesOneReplacementAndKeepsTheRest) {
  TermScreen s = new_grid(3, 40);
  TermParser p;
  feed(p, s, "\xf0\x9f");
  feed(p, s,
       "\x98"
       "AB");
  EXPECT_EQ(row_text(s, 0), fffd + "AB");
}

// ESC while one lead byte is carried ends it as a replacement at column 1; CSI 1;10H then puts Y
// at column index 9, leaving seven blanks between.
TEST(Utf8Carry, EscAfterCarryEndsTheCharacter) {
  TermScreen s = new_grid(3, 40);
  TermParser p;
  feed(p, s, "x\xe2");
  feed(p, s, "\x1b[1;10HY");
  EXPECT_EQ(row_text(s, 0), "x" + fffd + "       Y");
}

// The line feed ends the carried bytes as one replacement and then runs, moving down a row while
// keeping column 2, so Y lands at row 1, column 2.
TEST(Utf8Carry, ControlAfterCarryEndsTheCharacterAndRuns) {
  TermScreen s = new_grid(3, 40);
  TermParser p;
  feed(p, s, "x\xe2\x82");
  feed(p, s, "\nY");
  EXPECT_EQ(row_text(s, 0), "x" + fffd);
  EXPECT_EQ(row_text(s, 1), "  Y");
}

TEST(Utf8Decoder, LengthsOfMaximalSubparts) {
  // Decodes one step from the start of the range, reporting its kind, its length in bytes and its
  // value.
  auto step = [](std::string_view bytes) {
    auto p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return decode_utf8(p, p + bytes.size());
  };
  EXPECT_EQ(step("\xe2\x82\xac").length, 3u);
  EXPECT_EQ(step("\xe2\x82\xac").value, U'\u20AC');
  EXPECT_EQ(step("\xf0\x9f\x98x").kind, Utf8Step::Kind::Invalid);
  // The invalid step covers the three bytes that could begin a valid character, leaving 'x' for
  // the next step.
  EXPECT_EQ(step("\xf0\x9f\x98x").length, 3u);
  // Only the lead byte is taken, because 0x80 cannot follow F0, so the next step starts at 0x80.
  EXPECT_EQ(step("\xf0\x80").length, 1u);
  // A good prefix at the end of the range is Incomplete, not Invalid; this is what lets the parser
  // carry bytes to the next read.
  EXPECT_EQ(step("\xf0\x9f").kind, Utf8Step::Kind::Incomplete);
  // The last three values check the edges: the highest code point, and the code points just below
  // and just above the surrogate range.
  EXPECT_EQ(step("\xf4\x8f\xbf\xbf").value, U'\U0010FFFF');
  EXPECT_EQ(step("\xed\x9f\xbf").value, U'\uD7FF');
  EXPECT_EQ(step("\xee\x80\x80").value, U'\uE000');
}

// Unlike the decoder, valid_utf8 judges a whole string, so a character cut at the end is invalid
// here rather than incomplete, while an embedded NUL passes.
TEST(Utf8Check, WellFormedThroughout) {
  // The one check the stored passwords, the known-hosts file and the server text rely on.
  struct Case {
    std::string_view text;
    bool valid;
  };
  const Case cases[] = {
      {.text = "", .valid = true},
      {.text = "plain ascii", .valid = true},
      {.text = "\xe2\x82\xac and \xf0\x9f\x98\x80", .valid = true},
      {.text = "\xf4\x8f\xbf\xbf", .valid = true},            // U+10FFFF, the last
      {.text = "\xc0\xaf", .valid = false},                    // overlong slash
      {.text = "\xe0\x80\xaf", .valid = false},               // overlong, three bytes
      {.text = "\xed\xa0\x80", .valid = false},               // a surrogate
      {.text = "\xf4\x90\x80\x80", .valid = false},           // past U+10FFFF
      {.text = "\xf8\x88\x80\x80\x80", .valid = false},       // a five-byte form
      {.text = "cut at the end \xe2\x82", .valid = false},
      {.text = "\x80 lone continuation", .valid = false},
      {.text = std::string_view("nul\0inside", 10), .valid = true},
  };
  // Printing c.text on failure shows which case broke.
  for (const auto& c : cases) EXPECT_EQ(valid_utf8(c.text), c.valid) << c.text;
}

// Sequences whose effect (or lack of it) is seen on a 5 x 20 screen.
struct SequenceCase {
  const char* name;
  std::string bytes;
  // Compared with testing::screen_text, which the expected values show as row texts joined by '|';
  // "||x||" means only row 2 holds "x". row and col are the cursor's position afterwards.
  std::string screen;
  std::size_t row;
  std::size_t col;
};

std::ostream& operator<<(std::ostream& os, const SequenceCase& c) { return os << c.name; }

class Sequences : public ::testing::TestWithParam<SequenceCase> {};

// Besides text and cursor, every case must also leave the screen's invariants intact.
TEST_P(Sequences, LeaveExpectedScreen) {
  const SequenceCase& c = GetParam();
  TermScreen s = screen_after(5, 20, c.bytes);
  EXPECT_EQ(testing::screen_text(s), c.screen);
  EXPECT_EQ(s.cursor_row, c.row);
  EXPECT_EQ(s.cursor_col, c.col);
  EXPECT_TRUE(testing::invariants_hold(s));
}

// Builds CSI with count parameters of value 2 and no final byte. With H, 32 parameters go to row
// 2, column 2, while 33 are ignored, leaving the cursor where 3;3H put it.
std::string params(int count) {
  std::string out = "\x1b[";
  for (int i = 0; i < count; ++i) out += (i ? ";" : "") + std::string("2");
  return out;
}

// Builds count ":1" sub-parameters. "3" plus 31 of them makes 32 values, still accepted as cursor
// down 3, whereas 32 colons after "2" make 33 and the sequence is ignored.
std::string sub_params(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += ":1";
  return out;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Malformed, Sequences,
    ::testing::Values(
        SequenceCase{"line_drawing_designation", "\x1b(0q", "\u2500||||", 0, 1},
        SequenceCase{"esc_with_two_intermediates", "\x1b( 0q", "q||||", 0, 1},
        SequenceCase{"esc_intermediate_then_7_does_not_save", "\x1b[3;3H\x1b#7\x1b[H\x1b" "8", "||||", 0, 0},
        SequenceCase{"32_parameters_dispatch", params(32) + "Hx", "| x|||", 1, 2},
        SequenceCase{"33_parameters_ignored", "\x1b[3;3H" + params(33) + "Hx", "||  x||", 2, 3},
        SequenceCase{"32_values_with_sub_parameters", "\x1b[3" + sub_params(31) + "Bx", "|||x|", 3, 1},
        SequenceCase{"33_values_with_sub_parameters_ignored", "\x1b[2" + std::string(32, ':') + "Bx", "x||||", 0, 1},
        SequenceCase{"three_intermediates_ignored", "\x1b[3 !\"Bx", "x||||", 0, 1},
        SequenceCase{"two_intermediates_make_another_sequence", "\x1b[3 !Bx", "x||||", 0, 1},
        SequenceCase{"marker_after_parameter_malformed", "\x1b[2?Bx", "x||||", 0, 1},
        SequenceCase{"second_marker_malformed", "\x1b[??2Bx", "x||||", 0, 1},
        SequenceCase{"parameter_after_intermediate_malformed", "\x1b[ 2Bx", "x||||", 0, 1},
        SequenceCase{"malformed_consumed_to_final", "\x1b[2?5;6Hx", "x||||", 0, 1},
        SequenceCase{"c0_inside_malformed_runs", "\x1b[2?\n5Hx", "|x|||", 1, 1},
        SequenceCase{"saturation_at_65535", "\x1b[99999999999Bx", "||||x", 4, 1},
        SequenceCase{"saturated_count_clamped", "\x1b[3;99999999999Hx", "||                   x||", 2, 20},
        SequenceCase{"csi_with_no_parameter", "\x1b[3;3H\x1b[Ax", "|  x|||", 1, 3},
        SequenceCase{"del_ignored_inside_csi", "\x1b[2\x7f" "Bx", "||x||", 2, 1},
        SequenceCase{"high_bytes_ignored_inside_csi", "\x1b[2\xc3\xa9" "Bx", "||x||", 2, 1},
        SequenceCase{"c0_inside_csi_runs_at_once", "ab\x1b[\r2Cx", "abx||||", 0, 3},
        SequenceCase{"lf_inside_csi", "\x1b[2\nCx", "|  x|||", 1, 3},
        SequenceCase{"c0_inside_esc_runs", "ab\x1b\r" "7\x1b[3;3H\x1b" "8x", "xb||||", 0, 1},
        SequenceCase{"esc_restarts_sequence", "\x1b[3\x1b[2Bx", "||x||", 2, 1},
        SequenceCase{"esc_esc", "\x1b\x1b[2Bx", "||x||", 2, 1},
        SequenceCase{"can_aborts_csi", "\x1b[3\x18" "Bx", "Bx||||", 0, 2},
        SequenceCase{"sub_aborts_csi", "\x1b[3\x1a" "Bx", "Bx||||", 0, 2},
        SequenceCase{"can_aborts_esc", "\x1b\x18" "7x", "7x||||", 0, 2},
        SequenceCase{"can_in_ground_does_nothing", "a\x18\x1a" "b", "ab||||", 0, 2},
        SequenceCase{"colon_in_entry_is_sub_parameter", "\x1b[:3Bx", "|x|||", 1, 1},
        SequenceCase{"sub_parameter_dropped_from_count", "\x1b[2:9Bx", "||x||", 2, 1},
        SequenceCase{"empty_parameter_is_zero", "\x1b[;4Hx", "   x||||", 0, 4},
        SequenceCase{"private_marker_makes_another_sequence", "\x1b[?2Bx", "x||||", 0, 1},
        SequenceCase{"unknown_final_ignored", "\x1b[5~x\x1b[?u", "x||||", 0, 1},
        SequenceCase{"bare_c1_csi_starts_nothing", "\x9b" "2Bx", "2Bx||||", 0, 3}),
    [](const ::testing::TestParamInfo<SequenceCase>& param_info) { return std::string(param_info.param.name); });
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Strings, Sequences,
    ::testing::Values(
        SequenceCase{"osc_title_bel", "\x1b]0;title\x07x", "x||||", 0, 1},
        SequenceCase{"osc_st", "\x1b]2;title\x1b\\x", "x||||", 0, 1},
        SequenceCase{"osc_clipboard_dropped", "\x1b]52;c;aGVsbG8=\x07x", "x||||", 0, 1},
        SequenceCase{"osc_with_controls_and_utf8", "\x1b]0;a\nb\xc3\xa9\r\x07x", "x||||", 0, 1},
        SequenceCase{"osc_aborted_by_can", "\x1b]0;ab\x18x", "x||||", 0, 1},
        SequenceCase{"osc_then_csi", "\x1b]0;ab\x1b[3Bx", "|||x|", 3, 1},
        SequenceCase{"dcs_dropped", "\x1bP1;2|abc\nxyz\x1b\\x", "x||||", 0, 1},
        SequenceCase{"dcs_with_bel_not_ended", "\x1bPq#0\x07" "abc\x1b\\x", "x||||", 0, 1},
        SequenceCase{"dcs_intermediate", "\x1bP $qm\x1b\\x", "x||||", 0, 1},
        SequenceCase{"dcs_malformed", "\x1bP1?2qdata\x1b\\x", "x||||", 0, 1},
        SequenceCase{"sos_dropped", "\x1bXsos text\x07more\x1b\\x", "x||||", 0, 1},
        SequenceCase{"pm_dropped", "\x1b^pm\x1b\\x", "x||||", 0, 1},
        SequenceCase{"apc_dropped", "\x1b_apc\x1b\\x", "x||||", 0, 1},
        SequenceCase{"apc_aborted_by_sub", "\x1b_apc\x1ax", "x||||", 0, 1}),
    [](const ::testing::TestParamInfo<SequenceCase>& param_info) { return std::string(param_info.param.name); });
// clang-format on

TEST(Sequences, SplitAtEveryByteCompletesInTheNextRead) {
  // Mixes cursor addressing, a truecolour SGR, an OSC ended by ST, a three-byte character, the
  // alternate-screen switch and a final move, so cuts land inside every kind of parser state.
  const std::string bytes = "\x1b[3;5H\x1b[38;2;10;20;30mA\x1b]0;t\x1b\\\xe2\x82\xac\x1b[?1049h\x1b[2;2HB";
  TermScreen whole = screen_after(5, 20, bytes);
  // cut runs from 0 to the full size inclusive, so an empty first read and an empty second read
  // are both tried.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    TermScreen s = new_grid(5, 20);
    TermParser p;
    feed(p, s, std::string_view(bytes).substr(0, cut));
    feed(p, s, std::string_view(bytes).substr(cut));
    EXPECT_TRUE(testing::same_screen(s, whole)) << "cut at " << cut;
  }
}

// Forty parameters overflow the limit and three intermediates make the next sequence ignored; if
// either left a count, parameter or intermediate behind, 2;3H would not put x at row 1, column 2.
TEST(Sequences, ParserStateClearedBetweenSequences) {
  // A sequence that overflowed leaves nothing behind for the next one.
  TermScreen s = screen_after(5, 20, params(40) + "H\x1b[ !\"H\x1b[2;3Hx");
  EXPECT_EQ(row_text(s, 1), "  x");
}

TEST(Sequences, QueriesProduceNoReply) {
  // Nothing in the screen or parser can write back; the queries must change nothing either.
  TermScreen s = screen_after(5, 20, "ab\x1b[6n\x1b[c\x1b[>c\x1b[5n\x1b[?6n\x1b[18t\x1bZ");
  // Only "ab" remains and the cursor stays after it, so no query moved or drew anything.
  EXPECT_EQ(testing::screen_text(s), "ab||||");
  EXPECT_EQ(s.cursor_col, 2u);
}

}  // namespace
}  // namespace quill::term

namespace quill::term {
namespace {

// write_text_to_screen needs no parser: the tab reaches column 8, the encoded C1 leaves no cell,
// CR LF goes to row 1, and 0x7F is stored as a cell of its own.
TEST(WriteText, ControlsAreExecutedAndTheRestPrinted) {
  TermScreen s = new_grid(3, 20);
  write_text_to_screen(s,
                       "a\tb\xc2\x85"
                       "c\xe2\x82\xac\r\nd\x7f");
  EXPECT_EQ(testing::row_text(s, 0), "a       bc\xe2\x82\xac");
  EXPECT_EQ(s.grid[1][0].ch, U'd');
  EXPECT_EQ(s.grid[1][1].ch, 0x7Fu);
  EXPECT_EQ(s.cursor_row, 1u);
  EXPECT_EQ(s.cursor_col, 2u);
}

// Unlike feed, where a cut at the end of the stream waits for more, the text ends here, so the two
// bytes become one replacement character.
TEST(WriteText, TextCutInsideACharacterEndsWithOneReplacement) {
  TermScreen s = new_grid(3, 20);
  write_text_to_screen(s, "ab\xe2\x82");
  EXPECT_EQ(testing::row_text(s, 0), "ab\xef\xbf\xbd");
}

}  // namespace
}  // namespace quill::term
