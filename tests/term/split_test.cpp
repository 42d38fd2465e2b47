// Split invariance: recorded program output, and a generated stream holding every kind of
// sequence, give the same screen however the bytes are cut into reads.

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "term/parser.hpp"
#include "support/screen_util.hpp"

namespace quill::term {
namespace {

using testing::invariants_hold;
using testing::row_text;
using testing::same_screen;

std::string read_fixture(const std::string& name) {
  // Binary mode keeps CR and LF bytes exactly as recorded. A missing file fails the test without
  // stopping it.
  std::ifstream in(std::string(QUILL_SOURCE_DIR) + "/tests/fixtures/term/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture " << name;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every sequence kind the parser knows, with the malformed and overlong forms among them.
std::string generated_stream() {
  std::string s;
  s += "plain text\r\n\ttab\x08\x0b\x0c\x07\x00\x0e\x0f";
  // The explicit length of 1 is needed to append a NUL, since a plain char pointer string ends at
  // its first NUL.
  s += std::string("\x00", 1);
  s += "\x1b[1;31mred\x1b[0m \x1b[38;5;202m256\x1b[48;2;10;20;30mrgb\x1b[38:5:3m\x1b[m\r\n";
  // Well-formed multi-byte UTF-8 sits next to malformed byte runs and raw C1 bytes.
  s += "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xe4\xb8\xad bad:\xff\xc0\xaf\xe2\x82 \xed\xa0\x80 "
       "c1:\x9b\xc2\x85\r\n";
  s += "\x1b[5;10H\x1b[2A\x1b[3B\x1b[4C\x1b[5D\x1b[7G\x1b[9`\x1b[3d\x1b[2;2f";
  s += "\x1b[J\x1b[1J\x1b[K\x1b[1K\x1b[2K\x1b[3X\x1b[2@\x1b[3P\x1b[2L\x1b[M\x1b[S\x1b[T";
  // The literal is split so that D, 7 and 8, which are hex digits, start new pieces instead of
  // extending the \x1b escape.
  s += "\x1b[3;8r\x1b[8H\n\n\n\x1bM\x1bM\x1b"
       "D\x1b[r\x1b"
       "7\x1b[20;20H\x1b"
       "8\x1b[s\x1b[u";
  s += "\x1b[?25l\x1b[?1000;1002;1003;1006h\x1b[?1049hALT\x1b[?1049l\x1b[?1002;1003l\x1b[?25h";
  s += "\x1b]0;window title\x07\x1b]2;other\x1b\\\x1bP1;2|dcs data\x1b\\\x1bXsos\x1b\\\x1b^pm\x1b\\\x1b_apc\x1b\\";
  s += "\x1b(0q\x1b)B\x1b#8\x1b=\x1b>\x1b"
       "c\x1b[6n\x1b[c\x1b[>c";
  s += "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25;26;27;28;29;30;31;32;33m";
  // Out-of-range parameters, intermediates, a second '?', and CAN, SUB and LF bytes arriving
  // inside an unfinished CSI.
  s += "\x1b[99999999;99999999H\x1b[ !\"q\x1b[2?5H\x1b[ 5H\x1b[??h\x1b[1\x18x\x1b[2\x1ay\x1b[3\nB";
  s += "\x1b[2\x7f\xc3\xa9"
       "C\x1b\x1b[1;1H\x1b]0;unterminated";
  s += "\x1b[1;1Hend of stream \xe2\x9c\x93";
  // Thirty lines on a 24-row screen force scrolling at the end.
  for (int i = 0; i < 30; ++i) s += "scrolling line " + std::to_string(i) + "\r\n";
  return s;
}

// Each piece runs from the previous cut to the next, so cuts must be ascending and at most
// bytes.size(). For example, cuts {3, 7} on 10 bytes feed 0-3, 3-7 and 7-10, and equal cuts feed
// an empty piece. One parser is reused for all pieces, which lets a sequence split across two
// feeds finish.
TermScreen feed_in_pieces(std::string_view bytes, const std::vector<std::size_t>& cuts) {
  TermScreen s = new_grid(24, 80);
  TermParser p;
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    feed(p, s, bytes.substr(at, cut - at));
    at = cut;
  }
  feed(p, s, bytes.substr(at));
  return s;
}

class SplitInvariance : public ::testing::TestWithParam<std::string> {
protected:
  std::string bytes() const {
    // The parameter "generated" selects the built stream; any other value names the fixture file
    // <name>.bin.
    return GetParam() == "generated" ? generated_stream() : read_fixture(GetParam() + ".bin");
  }
};

TEST_P(SplitInvariance, CutAtEveryByte) {
  const std::string data = bytes();
  ASSERT_FALSE(data.empty());
  const TermScreen whole = feed_in_pieces(data, {});
  ASSERT_TRUE(invariants_hold(whole));
  // Cuts at 0 and at data.size() each feed one empty piece, at the start or the end.
  for (std::size_t cut = 0; cut <= data.size(); ++cut) {
    ASSERT_TRUE(same_screen(feed_in_pieces(data, {cut}), whole)) << "cut at byte " << cut;
  }
}

TEST_P(SplitInvariance, CutAtRandomPositions) {
  const std::string data = bytes();
  const TermScreen whole = feed_in_pieces(data, {});
  // The fixed seed makes every run cut at the same places. Duplicate positions are allowed and
  // give empty pieces, and sorting meets the ascending order feed_in_pieces needs.
  std::mt19937 rng(20261216);
  for (int round = 0; round < 200; ++round) {
    std::uniform_int_distribution<std::size_t> count(1, 40);
    std::uniform_int_distribution<std::size_t> pos(0, data.size());
    std::vector<std::size_t> cuts(count(rng));
    for (std::size_t& c : cuts) c = pos(rng);
    std::sort(cuts.begin(), cuts.end());
    ASSERT_TRUE(same_screen(feed_in_pieces(data, cuts), whole)) << "round " << round;
  }
}

TEST_P(SplitInvariance, OneByteAtATime) {
  const std::string data = bytes();
  std::vector<std::size_t> cuts;
  // Cuts 1 to size - 1 split the data into single bytes.
  for (std::size_t i = 1; i < data.size(); ++i) cuts.push_back(i);
  EXPECT_TRUE(same_screen(feed_in_pieces(data, cuts), feed_in_pieces(data, {})));
}

INSTANTIATE_TEST_SUITE_P(Streams, SplitInvariance,
                         ::testing::Values("generated", "ls_color", "tput", "vim_edit", "vim_scroll", "less"),
                         [](const ::testing::TestParamInfo<std::string>& param_info) { return param_info.param; });

// The recordings also show that the screen ends up as the program left it.
TEST(RecordedOutput, LsColorListsTheFolder) {
  TermScreen s = feed_in_pieces(read_fixture("ls_color.bin"), {});
  EXPECT_EQ(row_text(s, 0).substr(0, 9), "README.md");
  // Looks for a multi-byte UTF-8 file name in the joined screen text.
  EXPECT_NE(testing::screen_text(s).find("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xe4\xb8\xad\xe6\x96\x87"),
            std::string::npos);
  // "docs" is listed in bold blue.
  bool found = false;
  for (const Row& row : s.grid) {
    // c + 4 <= row.size() keeps the four-cell window inside the row, and found stays true once any
    // "docs" matches.
    for (std::size_t c = 0; c + 4 <= row.size(); ++c) {
      if (row[c].ch == U'd' && row[c + 1].ch == U'o' && row[c + 2].ch == U'c' && row[c + 3].ch == U's') {
        found = found || (row[c].bold && row[c].fg == TermColor::indexed(4));
      }
    }
  }
  EXPECT_TRUE(found);
  EXPECT_TRUE(s.pen_fg.is_default());
}

TEST(RecordedOutput, EditorsLeaveTheAlternateScreen) {
  for (const char* name : {"vim_edit.bin", "vim_scroll.bin", "less.bin"}) {
    TermScreen s = feed_in_pieces(read_fixture(name), {});
    EXPECT_FALSE(s.alt_save) << name;
    EXPECT_TRUE(s.cursor_visible) << name;
    EXPECT_TRUE(invariants_hold(s)) << name;
  }
}

TEST(RecordedOutput, VimScrollShowsTheLinesReached) {
  // Stop just before vim leaves the alternate screen: the file is shown with line numbers.
  const std::string data = read_fixture("vim_scroll.bin");
  // rfind takes the last leave sequence, so everything before it is fed and the alternate screen
  // is still showing.
  std::size_t leave = data.rfind("\x1b[?1049l");
  ASSERT_NE(leave, std::string::npos);
  TermScreen s = feed_in_pieces(std::string_view(data).substr(0, leave), {});
  ASSERT_TRUE(s.alt_save);
  const std::string text = testing::screen_text(s);
  EXPECT_NE(text.find("line 30 of a long text"), std::string::npos) << text;
}

}  // namespace
}  // namespace quill::term
