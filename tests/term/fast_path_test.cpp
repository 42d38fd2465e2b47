// Plain control sequences and short words are read by fast paths when they lie whole in a
// read. Fed whole, fed with room after them, cut at every byte and fed one byte at a time
// (which leaves every sequence to the state machine), each input gives the same screen.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "term/parser.hpp"
#include "support/screen_util.hpp"

namespace quill::term {
namespace {

using testing::same_screen;

constexpr std::size_t rows = 4;
constexpr std::size_t cols = 13;  // small, so words often reach the margin and wrap

TermScreen fed_whole(std::string_view bytes) {
  TermScreen s = new_grid(rows, cols);
  TermParser p;
  feed(p, s, bytes);
  return s;
}

TermScreen fed_bytewise(std::string_view bytes) {
  TermScreen s = new_grid(rows, cols);
  TermParser p;
  for (std::size_t i = 0; i < bytes.size(); ++i) feed(p, s, bytes.substr(i, 1));
  return s;
}

void expect_same_every_way(const std::string& bytes) {
  const TermScreen reference = fed_bytewise(bytes);
  EXPECT_TRUE(same_screen(fed_whole(bytes), reference)) << "fed whole";
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    TermScreen s = new_grid(rows, cols);
    TermParser p;
    feed(p, s, std::string_view(bytes).substr(0, cut));
    feed(p, s, std::string_view(bytes).substr(cut));
    ASSERT_TRUE(same_screen(s, reference)) << "cut at " << cut;
  }
}

struct FastCase {
  const char* name;
  std::string bytes;
};

std::ostream& operator<<(std::ostream& os, const FastCase& c) { return os << c.name; }

class FastPath : public ::testing::TestWithParam<FastCase> {};

// Each case runs after a pen that every reset would change, then prints a word in the pen it
// leaves; the padding makes the same bytes reach the fast path with room after them.
TEST_P(FastPath, SameScreenAsTheStateMachine) {
  const std::string prefix = "\x1b[1;7;33;44m";
  const std::string word = "word";
  const std::string padding(48, 'p');
  expect_same_every_way(prefix + GetParam().bytes + word);
  expect_same_every_way(prefix + GetParam().bytes + word + padding);
}

std::string many(std::size_t n, const std::string& value) {
  std::string out = "\x1b[";
  for (std::size_t i = 0; i < n; ++i) out += (i > 0 ? ";" : "") + value;
  return out + "m";
}

INSTANTIATE_TEST_SUITE_P(
    Table, FastPath,
    ::testing::Values(FastCase{"reset", "\x1b[0m"}, FastCase{"empty", "\x1b[m"}, FastCase{"empty_values", "\x1b[;;m"},
                      FastCase{"indexed_256", "\x1b[38;5;196m\x1b[48;5;21m"},
                      FastCase{"rgb", "\x1b[38;2;1;2;3m\x1b[48;2;255;128;0m"},
                      FastCase{"rgb_low_bits", "\x1b[48;2;256;511;9999m"}, FastCase{"rgb_too_few", "\x1b[38;2;1;2m"},
                      FastCase{"index_missing", "\x1b[38;5m"}, FastCase{"lone_38_48", "\x1b[38m\x1b[48m"},
                      FastCase{"extended_then_more", "\x1b[38;5;9;1;45;48;2;7;8;9;22m"},
                      FastCase{"unknown_kind", "\x1b[38;1m\x1b[48;3;4m"},
                      FastCase{"colon_sub_parameters", "\x1b[38:5:196m\x1b[48:2::10:20:30m\x1b[1:2;31m"},
                      FastCase{"four_digits", "\x1b[0031;0001m"},
                      FastCase{"five_digits_saturate", "\x1b[00031m\x1b[99999;100000m\x1b[38;5;65536m"},
                      FastCase{"thirty_two_values", many(32, "1")}, FastCase{"thirty_three_values", many(33, "1")},
                      FastCase{"thirty_two_long_values", many(32, "107")},
                      FastCase{"private_marker", "\x1b[>4;1m\x1b[?31m"}, FastCase{"intermediate", "\x1b[1 m\x1b[31$m"},
                      FastCase{"control_inside", "\x1b[1\x08;31m\x1b[3\r2m"},
                      FastCase{"escape_inside", "\x1b[1;3\x1b[32m"},
                      FastCase{"cancelled",
                               "\x1b[1;3\x18"
                               "5m"},
                      FastCase{"high_bytes_inside", "\x1b[1\xc3\xa9m"},
                      FastCase{"cursor_moves", "\x1b[2;5Hab\x1b[1;12Hcdef\x1b[4;13Hg\x1b[Kh\x1b[3G"},
                      FastCase{"erase_and_scroll", "\x1b[2Jx\x1b[2;3r\x1b[3;1H\n\n\x1b[S\x1b[r\x1b[1K"},
                      FastCase{"huge_positions", "\x1b[99999;99999H\x1b[65535A"},
                      FastCase{"delete_character",
                               "a\x7f"
                               "b\x7f\x7f"},
                      FastCase{"words_up_to_margin", "ab\x1b[31mcdefghij\x1b[32mklmno\x1b[33mpq"},
                      FastCase{"words_across_lines", "abcdefgh\r\nij\x1b[31mklmnopqr\nst\rxy\x1b[0mz"},
                      FastCase{"utf8_between",
                               "ab\xc3\xa9\x1b[31mc\xe2\x82\xac"
                               "d\x1b[0m\xf0\x9f\x98\x80"}),
    [](const ::testing::TestParamInfo<FastCase>& param_info) { return std::string(param_info.param.name); });

// Words of every length from one to twenty between colour changes, at every column, with line
// ends and wraps among them: the fixed-step stores write exactly each word.
TEST(FastPath, WordsOfEveryLengthAtEveryColumn) {
  std::mt19937 rng(7);
  std::string bytes;
  static const char* const sgr[] = {"\x1b[31m",         "\x1b[1;92;41m", "\x1b[38;5;200m",
                                    "\x1b[48;2;1;2;3m", "\x1b[0m",       "\x1b[7m"};
  for (int i = 0; i < 400; ++i) {
    bytes += sgr[rng() % 6];
    const std::size_t len = 1 + rng() % 20;
    for (std::size_t k = 0; k < len; ++k) bytes += static_cast<char>('a' + (i + k) % 26);
    if (rng() % 9 == 0) bytes += "\r\n";
    if (rng() % 13 == 0) bytes += "\r";
  }
  const TermScreen reference = fed_bytewise(bytes);
  EXPECT_TRUE(same_screen(fed_whole(bytes), reference));
  // Reads of random length, so sequences and words end at every distance from a read's end.
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 cuts(seed);
    TermScreen s = new_grid(rows, cols);
    TermParser p;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t n = 1 + cuts() % 64;
      feed(p, s, std::string_view(bytes).substr(at, n));
      at += n;
    }
    ASSERT_TRUE(same_screen(s, reference)) << "seed " << seed;
  }
}

}  // namespace
}  // namespace quill::term
