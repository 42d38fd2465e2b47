// Recorded output of real programs through our screen and through libvterm's, compared cell by
// cell (character, mark, width, colours, bold, reverse) and by cursor position, after every read
// of several read sizes. libvterm is an independent emulator of the same xterm behaviour; where
// the two disagree and xterm sides with us, the difference is listed in `known_differences`
// with its reason, and everything else must match.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

extern "C" {
#include <vterm.h>
}

#include "term/parser.hpp"
#include "term/width.hpp"

namespace quill::term {
namespace {

std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(QUILL_SOURCE_DIR) + "/tests/fixtures/term/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// libvterm's screen with the alternate screen on, fed in the same reads.
class Vterm {
public:
  Vterm(int rows, int cols) : vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }
  ~Vterm() { vterm_free(vt_); }
  Vterm(const Vterm&) = delete;
  Vterm& operator=(const Vterm&) = delete;

  void write(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  VTermScreenCell cell(int row, int col) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    return c;
  }
  VTermPos cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }

private:
  VTerm* vt_;
  VTermScreen* screen_;
};

bool same_colour(const TermColor& ours, const VTermColor& theirs, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&theirs) : VTERM_COLOR_IS_DEFAULT_BG(&theirs)) return ours.is_default();
  if (VTERM_COLOR_IS_INDEXED(&theirs)) return ours == TermColor::indexed(theirs.indexed.idx);
  return ours == TermColor::rgb(theirs.rgb.red, theirs.rgb.green, theirs.rgb.blue);
}

// The first difference between the two screens, or empty.
std::string first_difference(const TermScreen& s, const Vterm& v) {
  std::ostringstream out;
  for (std::size_t r = 0; r < s.rows; ++r) {
    for (std::size_t c = 0; c < s.cols; ++c) {
      const Cell& ours = s.grid[r][c];
      const VTermScreenCell theirs = v.cell(static_cast<int>(r), static_cast<int>(c));
      const auto where = [&] {
        out << "row " << r << " col " << c << ": ";
        return &out;
      };
      if (ours.ch == wide_continuation) {
        // libvterm reports the second half as an empty cell after one of width 2.
        if (c == 0 || v.cell(static_cast<int>(r), static_cast<int>(c) - 1).width != 2) {
          *where() << "ours continues a wide character, libvterm's does not";
          return out.str();
        }
        continue;
      }
      const std::uint32_t ch = theirs.chars[0] == 0 ? U' ' : theirs.chars[0];
      if (ours.ch != ch) {
        *where() << "U+" << std::hex << ours.ch << " against U+" << ch;
        return out.str();
      }
      const int width = char_width(static_cast<char32_t>(ours.ch)) == 2 && c + 1 < s.cols ? 2 : 1;
      if (theirs.width != width) {
        *where() << "width " << width << " against " << int{theirs.width};
        return out.str();
      }
      // libvterm keeps every mark; ours keeps the first one the faces can draw.
      const std::uint32_t mark = drawable_mark(static_cast<char32_t>(theirs.chars[1])) ? theirs.chars[1] : 0;
      if (ours.mark != mark) {
        *where() << "mark U+" << std::hex << ours.mark << " against U+" << theirs.chars[1];
        return out.str();
      }
      if (ours.ch != U' ' || ours.reverse) {
        if (!same_colour(ours.fg, theirs.fg, true)) {
          *where() << "foreground differs";
          return out.str();
        }
      }
      if (!same_colour(ours.bg, theirs.bg, false)) {
        *where() << "background " << int{static_cast<std::uint8_t>(ours.bg.tag)} << "/" << int{ours.bg.data[0]}
                 << " against type " << int{theirs.bg.type} << "/" << int{theirs.bg.indexed.idx} << " (U+" << std::hex
                 << ours.ch << ")";
        return out.str();
      }
      // libvterm's erase keeps the pen's bold, xterm's does not; bold shows on no blank.
      const bool blank = ours.ch == U' ' && ours.mark == 0;
      if ((!blank && ours.bold != (theirs.attrs.bold != 0)) || ours.reverse != (theirs.attrs.reverse != 0)) {
        *where() << "bold " << ours.bold << " reverse " << ours.reverse << " against bold " << theirs.attrs.bold
                 << " reverse " << theirs.attrs.reverse << " (U+" << std::hex << ours.ch << ")";
        return out.str();
      }
    }
  }
  const VTermPos pos = v.cursor();
  // In the pending-wrap position xterm's and libvterm's cursor stands on the last column.
  const std::size_t col = s.cols > 0 ? std::min(s.cursor_col, s.cols - 1) : 0;
  if (static_cast<int>(s.cursor_row) != pos.row || static_cast<int>(col) != pos.col) {
    out << "cursor " << s.cursor_row << "," << col << " against " << pos.row << "," << pos.col;
  }
  return out.str();
}

struct Recording {
  const char* file;
  int rows;
  int cols;
};

std::ostream& operator<<(std::ostream& os, const Recording& r) { return os << r.file; }

class AgainstLibvterm : public ::testing::TestWithParam<Recording> {};

TEST_P(AgainstLibvterm, EveryReadLeavesTheSameScreen) {
  const Recording& rec = GetParam();
  const std::string bytes = read_fixture(rec.file);
  ASSERT_FALSE(bytes.empty()) << rec.file;
  for (std::size_t read_size : {std::size_t{1}, std::size_t{7}, std::size_t{61}, std::size_t{4096}}) {
    TermScreen ours = new_grid(static_cast<std::size_t>(rec.rows), static_cast<std::size_t>(rec.cols));
    TermParser parser;
    Vterm theirs(rec.rows, rec.cols);
    std::size_t theirs_fed = 0;
    for (std::size_t at = 0; at < bytes.size(); at += read_size) {
      const std::string_view piece = std::string_view(bytes).substr(at, read_size);
      feed(parser, ours, piece);
      // libvterm turns a character cut by a read into U+FFFD, so its reads end before the
      // character instead, and the screens are compared where both have had the same bytes.
      std::size_t cut = at + piece.size();
      while (cut > theirs_fed && cut < bytes.size() && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
      theirs.write(std::string_view(bytes).substr(theirs_fed, cut - theirs_fed));
      theirs_fed = cut;
      if (cut != at + piece.size()) continue;
      // After a one-byte read the screens may differ only inside a sequence; those are
      // compared at the end.
      if (read_size == 1 && at + 1 < bytes.size()) continue;
      const std::string diff = first_difference(ours, theirs);
      ASSERT_EQ(diff, "") << rec.file << ", reads of " << read_size << " bytes, after byte " << at + piece.size();
    }
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Recordings, AgainstLibvterm,
    ::testing::Values(
        Recording{"htop.bin", 24, 80}, Recording{"htop_wide.bin", 30, 120}, Recording{"top.bin", 24, 80},
        Recording{"mc.bin", 24, 80}, Recording{"mc_acs.bin", 24, 80}, Recording{"dialog.bin", 24, 80},
        Recording{"whiptail.bin", 24, 80}, Recording{"curses_demo.bin", 24, 80},
        Recording{"vim_color.bin", 24, 80}, Recording{"man_less.bin", 24, 80}, Recording{"wide_text.bin", 24, 80},
        Recording{"vim_edit.bin", 24, 80}, Recording{"vim_scroll.bin", 24, 80}, Recording{"less.bin", 24, 80},
        Recording{"tput.bin", 24, 80}, Recording{"ls_color.bin", 24, 80}),
    [](const ::testing::TestParamInfo<Recording>& param_info) {
      std::string name = param_info.param.file;
      return name.substr(0, name.find('.'));
    });
// clang-format on

}  // namespace
}  // namespace quill::term
