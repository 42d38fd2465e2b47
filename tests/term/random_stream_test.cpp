// Robustness: a long deterministic stream of random sequence fragments, with resizes between
// reads. After every read the screen keeps its invariants, and a copy fed the same bytes cut at
// another place is the same screen.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "term/parser.hpp"
#include "support/screen_util.hpp"

namespace quill::term {
namespace {

// Yields chunks that are reproducible for a seed; chunk keeps appending whole fragments until the
// chosen length is reached, so a chunk may overrun max_len by up to one fragment.
class FragmentSource {
public:
  explicit FragmentSource(std::uint32_t seed) : rng_(seed) {}

  std::string chunk(std::size_t max_len) {
    std::string out;
    const std::size_t len = pick(max_len) + 1;
    while (out.size() < len) append_fragment(out);
    return out;
  }

  // Uniform over 0 to n - 1; n must be at least 1, and every call here passes at least 1.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

private:
  // Four shapes of number: under 10, under 300, under 70000 (past the 65535 saturation), or 1 to
  // 12 copies of one digit, which gives very long values and leading zeros.
  void append_number(std::string& out) {
    switch (pick(4)) {
      case 0: out += std::to_string(pick(10)); break;
      case 1: out += std::to_string(pick(300)); break;
      case 2: out += std::to_string(pick(70000)); break;
      default: out += std::string(pick(12) + 1, static_cast<char>('0' + pick(10))); break;
    }
  }

  void append_fragment(std::string& out) {
    static const char finals[] = "@ABCDGHJKLMPSTXdfhlmrsu`cnqtEFZbg~pyq";
    static const char* const modes[] = {"25", "1000", "1002", "1003", "1006", "1049", "47", "2004"};
    // Fourteen choices; 0 and 1 share printable text, so text comes twice as often, and 13 falls
    // to a raw byte.
    switch (pick(14)) {
      case 0:
      case 1: {  // printable text
        std::size_t n = pick(100) + 1;
        for (std::size_t i = 0; i < n; ++i) out += static_cast<char>(0x20 + pick(95));
        break;
      }
      case 2: {  // controls
        static const char controls[] = "\r\n\t\x08\x0b\x0c\x07\x00\x18\x1a\x1b\x0e";
        // The NUL in the middle of the literal stays pickable; sizeof - 1 only drops the
        // terminator.
        out += controls[pick(sizeof controls - 1)];
        break;
      }
      case 3: {  // CSI with parameters
        out += "\x1b[";
        if (pick(4) == 0) out += "?<=>"[pick(4)];
        // Usually 0 to 3 parameters, but one time in ten up to 39, past the parameter limit.
        std::size_t n = pick(pick(10) == 0 ? 40 : 4);
        for (std::size_t i = 0; i < n; ++i) {
          // One separator in five is a colon, and one slot in five stays empty.
          if (i) out += pick(5) == 0 ? ':' : ';';
          if (pick(5) != 0) append_number(out);
        }
        // One CSI in eight gets an intermediate byte from 0x20 to 0x2F before its final.
        if (pick(8) == 0) out += static_cast<char>(0x20 + pick(16));
        out += finals[pick(sizeof finals - 1)];
        break;
      }
      case 4: {  // private modes
        out += "\x1b[?";
        out += modes[pick(std::size(modes))];
        out += pick(2) ? 'h' : 'l';
        break;
      }
      case 5: {  // SGR
        out += "\x1b[";
        static const char* const sgr[] = {"0",   "1",     "7",     "22",       "27",     "31", "42", "95",
                                          "103", "38;5;", "48;2;", "38;2;1;2", "38:5:1", "39", "49", ""};
        std::size_t n = pick(5) + 1;
        for (std::size_t i = 0; i < n; ++i) {
          if (i) out += ';';
          out += sgr[pick(std::size(sgr))];
          if (pick(3) == 0) append_number(out);
        }
        out += 'm';
        break;
      }
      case 6: {  // ESC sequences
        // clang-format off
        static const char* const escs[] = {"\x1b" "7", "\x1b" "8", "\x1b" "D", "\x1bM", "\x1b(0", "\x1b#8",
                                           "\x1b" "c", "\x1b=", "\x1b( !x", "\x1b\\"};
        // clang-format on
        out += escs[pick(std::size(escs))];
        break;
      }
      case 7: {  // strings
        static const char* const intro[] = {"\x1b]", "\x1bP", "\x1bX", "\x1b^", "\x1b_"};
        static const char* const end[] = {"\x07", "\x1b\\", "\x18", ""};
        out += intro[pick(std::size(intro))];
        std::size_t n = pick(30);
        // Payload bytes of any value, ESC and controls included, and the empty ending lets a
        // string run on into later fragments.
        for (std::size_t i = 0; i < n; ++i) out += static_cast<char>(pick(256));
        out += end[pick(std::size(end))];
        break;
      }
      case 8: {  // UTF-8, valid
        static const char* const chars[] = {"\xc3\xa9",     "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                            "\xe4\xb8\xad", "\xc2\x85",     "\xef\xbf\xbd"};
        out += chars[pick(std::size(chars))];
        break;
      }
      case 9: {  // UTF-8 fragments and stray high bytes
        std::size_t n = pick(4) + 1;
        for (std::size_t i = 0; i < n; ++i) out += static_cast<char>(0x80 + pick(128));
        break;
      }
      case 10: {  // cursor addressing far out
        out += "\x1b[" + std::to_string(pick(100)) + ";" + std::to_string(pick(300)) + "H";
        break;
      }
      case 11: {  // regions, including empty ones
        // Either bound may be 0 or the top above the bottom, so empty and inverted regions are
        // sent.
        out += "\x1b[" + std::to_string(pick(40)) + ";" + std::to_string(pick(40)) + "r";
        break;
      }
      case 12: {  // many line feeds
        out += std::string(pick(50), '\n');
        break;
      }
      default:  // raw bytes
        out += static_cast<char>(pick(256));
        break;
    }
  }

  std::mt19937 rng_;
};

// whole reads each chunk at once while cut reads it in two pieces; both parsers persist across
// rounds, so carries and unfinished strings cross chunk boundaries too.
TEST(RandomStream, InvariantsHoldAndCutsDoNotMatter) {
  FragmentSource source(0x5eed1234);
  TermScreen whole = new_grid(24, 80);
  TermScreen cut = new_grid(24, 80);
  TermParser whole_parser;
  TermParser cut_parser;
  for (int round = 0; round < 30000; ++round) {
    // One round in fifty resizes both screens alike, one time in ten in each dimension to 0, 1 or
    // 2.
    if (source.pick(50) == 0) {
      // The view never goes below 20 x 5, but the screen must cope with anything.
      std::size_t cols = source.pick(10) == 0 ? source.pick(3) : source.pick(200) + 1;
      std::size_t rows = source.pick(10) == 0 ? source.pick(3) : source.pick(60) + 1;
      whole.resize(cols, rows);
      cut.resize(cols, rows);
    }
    const std::string bytes = source.chunk(400);
    // at may be 0 or the chunk's full length, making one of the two reads empty.
    const std::size_t at = source.pick(bytes.size() + 1);
    feed(whole_parser, whole, bytes);
    feed(cut_parser, cut, std::string_view(bytes).substr(0, at));
    feed(cut_parser, cut, std::string_view(bytes).substr(at));
    ASSERT_TRUE(testing::invariants_hold(whole)) << "round " << round;
    ASSERT_TRUE(testing::same_screen(whole, cut)) << "round " << round;
  }
}

}  // namespace
}  // namespace quill::term
