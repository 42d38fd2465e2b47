/*
 * Builds six named byte streams for an 80 x 24 screen, each grown until it holds at least 4 MiB.
 * Five draw from one xorshift generator passed along in a fixed order, so every run gets the same
 * bytes, and changing one stream changes the bytes of every stream made after it.
 */
#include "streams.hpp"

#include <cstdint>

namespace quill::bench {

namespace {

// 4 MiB; each loop stops once the text reaches it, so a stream overshoots by up to one line or one
// screen.
constexpr std::size_t target_size = 4u << 20;

// A small deterministic generator (xorshift), so every run feeds the same bytes.
struct Rng {
  // Must not be zero: xorshift maps a zero state to zero forever.
  std::uint32_t state = 0x12345678u;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  // n must be greater than zero.
  std::uint32_t below(std::uint32_t n) { return next() % n; }
};

char letter(Rng& rng) {
  static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:-_()";
  // The size less one leaves out the terminating NUL, so it is never chosen.
  return chars[rng.below(sizeof chars - 1)];
}

std::string plain(Rng& rng) {
  std::string out;
  while (out.size() < target_size) {
    // 82 bytes per line, so 51151 lines (4194382 bytes) reach the target.
    for (int i = 0; i < 80; ++i) out += letter(rng);
    out += "\r\n";
  }
  return out;
}

std::string sgr_coloured(Rng& rng) {
  std::string out;
  while (out.size() < target_size) {
    int col = 0;
    // col counts only letters, not escape bytes; a word starts at column 75 at most and holds up
    // to 8 letters, so a line has 76 to 83 letters.
    while (col < 76) {
      switch (rng.below(6)) {
        case 0: out += "\x1b[" + std::to_string(30 + rng.below(8)) + "m"; break;
        case 1:
          out += "\x1b[1;" + std::to_string(90 + rng.below(8)) + ";" + std::to_string(40 + rng.below(8)) + "m";
          break;
        case 2: out += "\x1b[38;5;" + std::to_string(rng.below(256)) + "m"; break;
        case 3: out += "\x1b[48;5;" + std::to_string(rng.below(256)) + "m"; break;
        case 4:
          out += "\x1b[38;2;" + std::to_string(rng.below(256)) + ";" + std::to_string(rng.below(256)) + ";" +
                 std::to_string(rng.below(256)) + "m";
          break;
        default: out += "\x1b[0m"; break;
      }
      int word = 3 + static_cast<int>(rng.below(6));
      for (int i = 0; i < word; ++i) out += letter(rng);
      col += word;
    }
    // Resets the attributes so each line starts from the default.
    out += "\x1b[m\r\n";
  }
  return out;
}

std::string redraws(Rng& rng) {
  std::string out;
  while (out.size() < target_size) {
    out += "\x1b[H";
    for (int row = 1; row <= 24; ++row) {
      out += "\x1b[" + std::to_string(row) + ";1H";
      for (int seg = 0; seg < 4; ++seg) {
        // 22 turns bold off, so each 20-letter segment is bold or normal at random.
        out += "\x1b[" + std::to_string(rng.below(2) ? 1 : 22) + ";" + std::to_string(30 + rng.below(8)) + "m";
        for (int i = 0; i < 20; ++i) out += letter(rng);
      }
      out += "\x1b[0m";
      // On about one row in four, erases from a random column between 1 and 70 to the end of the
      // line.
      if (rng.below(4) == 0) out += "\x1b[" + std::to_string(row) + ";" + std::to_string(1 + rng.below(70)) + "H\x1b[K";
    }
    out += "\x1b[24;80H";
  }
  return out;
}

std::string region_scrolling(Rng& rng) {
  // Sets the scroll region to rows 3 to 22 once; the reset comes after the loop, outside the size
  // check.
  std::string out = "\x1b[3;22r";
  while (out.size() < target_size) {
    // From row 22, each of the 40 line feeds scrolls the region up one line.
    out += "\x1b[22;1H";
    for (int line = 0; line < 40; ++line) {
      out += "\n";
      int len = 20 + static_cast<int>(rng.below(60));
      for (int i = 0; i < len; ++i) out += letter(rng);
      out += "\r";
    }
    // Writes rows 1 and 24, outside the region, then two reverse indexes at row 3, the region's
    // top, which scroll it down.
    out += "\x1b[1;1Hheader\x1b[24;1Hstatus line\x1b[3;1H\x1bM\x1bM";
  }
  out += "\x1b[r";
  return out;
}

std::string mixed_utf8(Rng& rng) {
  static const char* const chars[] = {"\xc3\xa9",         "\xc3\xbc",        "\xce\xbb",     "\xd0\x96",
                                      "\xe2\x82\xac",     "\xe2\x94\x80",    "\xe4\xb8\xad", "\xe6\x96\x87",
                                      "\xf0\x9f\x98\x80", "\xf0\x9f\x9a\x80"};
  std::string out;
  while (out.size() < target_size) {
    for (int i = 0; i < 80; ++i) {
      // One character in three on average is a single-byte letter; the rest come from the
      // multibyte table, so every line has 80 characters but a varying number of bytes.
      if (rng.below(3) == 0) {
        out += letter(rng);
      } else {
        out += chars[rng.below(10)];
      }
    }
    out += "\r\n";
  }
  return out;
}

// What `yes` gives through a terminal: a line feed every third byte, so nearly all the work is
// scrolling.
std::string yes_lines() {
  std::string out;
  while (out.size() < target_size) out += "y\r\n";
  return out;
}

}  // namespace

std::vector<Stream> make_streams() {
  // One generator for all the streams: moving or adding a call changes the bytes of the streams
  // after it.
  Rng rng;
  std::vector<Stream> streams;
  streams.push_back({"plain", plain(rng)});
  streams.push_back({"sgr", sgr_coloured(rng)});
  streams.push_back({"redraw", redraws(rng)});
  streams.push_back({"region_scroll", region_scrolling(rng)});
  streams.push_back({"utf8", mixed_utf8(rng)});
  streams.push_back({"yes", yes_lines()});
  return streams;
}

}  // namespace quill::bench
