#include <algorithm>
#include <array>

#include "term/screen.hpp"

namespace quill::term {

namespace {

void set_private_mode(TermScreen& s, std::uint16_t mode, bool on) {
  switch (mode) {
    case 1: s.app_cursor = on; break;
    case 25: s.cursor_visible = on; break;
    case 1000: s.mouse_click = on; break;
    case 1002: s.mouse_drag = on; break;
    case 1003: s.mouse_motion = on; break;
    case 1006: s.mouse_sgr = on; break;
    case 2004: s.bracketed_paste = on; break;
    case 1049:
      if (on) {
        s.enter_alt_screen();
      } else {
        s.leave_alt_screen();
      }
      break;
    default: break;
  }
}

// The modes without "?": only insert mode (IRM) is kept.
void set_ansi_mode(TermScreen& s, std::uint16_t mode, bool on) {
  if (mode == 4) s.insert_mode = on;
}

// The extended colour of a parameter written with ":" (38:5:n, 38:2::r:g:b or 38:2:r:g:b) as
// the ";" form apply_sgr reads. Empty when the group is not such a colour.
std::span<const std::uint16_t> colon_colour(std::span<const std::uint16_t> group, std::array<std::uint16_t, 5>& out) {
  if (group.size() < 2 || (group[0] != 38 && group[0] != 48)) return {};
  out[0] = group[0];
  out[1] = group[1];
  if (group[1] == 5 && group.size() >= 3) {
    out[2] = group[2];
    return {out.data(), 3};
  }
  if (group[1] == 2 && group.size() >= 5) {
    // With six values the third is the colour space, which is left empty in practice.
    const std::size_t first = group.size() >= 6 ? 3 : 2;
    for (std::size_t k = 0; k < 3; ++k) out[2 + k] = group[first + k];
    return {out.data(), 5};
  }
  return {out.data(), 1};  // a malformed colour uses up only itself
}

// SGR when some parameter has sub-parameters: colon colours each on their own, every other
// group by its first value.
void apply_sgr_groups(TermScreen& s, const CsiParams& params) {
  std::array<std::uint16_t, CsiParams::max_values> plain;
  std::size_t n = 0;
  for (std::size_t i = 0; i < params.groups(); ++i) {
    std::array<std::uint16_t, 5> colour;
    const std::span<const std::uint16_t> extended = colon_colour(params.group(i), colour);
    if (extended.empty()) {
      plain[n++] = params.first(i);
      continue;
    }
    apply_sgr(s, std::span<const std::uint16_t>(plain.data(), n));
    n = 0;
    apply_sgr(s, extended);
  }
  apply_sgr(s, std::span<const std::uint16_t>(plain.data(), n));
}

}  // namespace

void TermScreen::esc_dispatch(const Intermediates& intermediates, std::uint8_t final_byte) {
  if (!intermediates.empty()) {
    // G0 designation: the line-drawing set, or back to text (every other set counts as text).
    if (intermediates.size() == 1 && intermediates.bytes[0] == '(') line_drawing = final_byte == '0';
    return;
  }
  switch (final_byte) {
    case '7': save_cursor(); break;
    case '8': restore_cursor(); break;
    case 'D':  // IND
      cancel_wrap();
      line_feed();
      break;
    case 'E':  // NEL
      cursor_col = 0;
      line_feed();
      break;
    case 'H':  // HTS
      cancel_wrap();
      if (cursor_col < tab_stops.size()) tab_stops[cursor_col] = 1;
      break;
    case 'M':  // RI
      cancel_wrap();
      reverse_index();
      break;
    case '=': app_keypad = true; break;   // DECKPAM
    case '>': app_keypad = false; break;  // DECKPNM
    default: break;
  }
}

void TermScreen::csi_dispatch(const CsiParams& params, const Intermediates& intermediates, bool ignore,
                              std::uint8_t final_byte) {
  if (ignore) return;
  // The first value of each group; without sub-parameters that is the value list itself.
  const std::size_t np = params.groups();
  std::array<std::uint16_t, CsiParams::max_values> firsts;
  const std::uint16_t* p = params.values.data();
  if (params.value_count != params.group_count) {
    for (std::size_t i = 0; i < np; ++i) firsts[i] = params.first(i);
    p = firsts.data();
  }
  const std::size_t p1 = np > 0 ? p[0] : 0;  // never empty: a sequence has at least one
  const std::size_t p2 = np > 1 ? p[1] : 0;
  const std::size_t n = p1 == 0 ? 1 : p1;           // a count
  const std::size_t pos1 = p1 == 0 ? 0 : p1 - 1;    // a position
  const std::size_t pos2 = p2 == 0 ? 0 : p2 - 1;
  // A private marker or an intermediate makes another sequence of the same final (XTSAVE,
  // XTRESTORE, key-protocol queries and the like), none of which acts on the screen; only the
  // private modes and the selective erases (same as the plain ones here) are such sequences.
  if (!intermediates.empty()) {
    const bool dec_private = intermediates.size() == 1 && intermediates.bytes[0] == '?';
    if (!dec_private || (final_byte != 'h' && final_byte != 'l' && final_byte != 'J' && final_byte != 'K')) return;
  }
  // Only printing (REP), the pen and the modes keep a pending wrap.
  if (final_byte != 'b' && final_byte != 'm' && final_byte != 'h' && final_byte != 'l') {
    cancel_wrap();
  }
  const bool row_ok = cursor_row < rows;
  const bool cell_ok = row_ok && cursor_col < cols;

  switch (final_byte) {
    case '@':  // ICH
      if (cell_ok) {
        Row& row = grid[cursor_row];
        std::size_t k = std::min(n, cols - cursor_col);
        auto at = row.begin() + static_cast<std::ptrdiff_t>(cursor_col);
        std::move_backward(at, row.end() - static_cast<std::ptrdiff_t>(k), row.end());
        erase(row, cursor_col, cursor_col + k);
      }
      break;
    case 'A':  // CUU
      cursor_row = cursor_row > n ? cursor_row - n : 0;
      break;
    case 'B':  // CUD
      cursor_row = std::min(cursor_row + n, last_row());
      break;
    case 'C':  // CUF
      cursor_col = std::min(cursor_col + n, last_col());
      break;
    case 'D':  // CUB
      cursor_col = cursor_col > n ? cursor_col - n : 0;
      break;
    case 'G':  // CHA
    case '`':  // HPA
      cursor_col = std::min(pos1, last_col());
      break;
    case 'H':  // CUP
    case 'f':  // HVP
      cursor_row = std::min(pos1, last_row());
      cursor_col = std::min(pos2, last_col());
      break;
    case 'd':  // VPA
      cursor_row = std::min(pos1, last_row());
      break;
    case 'J':  // ED
      switch (p1) {
        case 0:
          if (row_ok) {
            if (cursor_col < cols) erase(grid[cursor_row], cursor_col, cols);
            for (std::size_t r = cursor_row + 1; r < rows; ++r) erase(grid[r], 0, cols);
          }
          break;
        case 1:
          for (std::size_t r = 0; r < std::min(cursor_row, rows); ++r) erase(grid[r], 0, cols);
          if (row_ok && cols > 0) erase(grid[cursor_row], 0, std::min(cursor_col, cols - 1) + 1);
          break;
        case 2:
        case 3:
          for (Row& row : grid) erase(row, 0, cols);
          break;
        default: break;
      }
      break;
    case 'K':  // EL
      if (!row_ok) break;
      switch (p1) {
        case 0:
          if (cursor_col < cols) erase(grid[cursor_row], cursor_col, cols);
          break;
        case 1:
          if (cols > 0) erase(grid[cursor_row], 0, std::min(cursor_col, cols - 1) + 1);
          break;
        case 2: erase(grid[cursor_row], 0, cols); break;
        default: break;
      }
      break;
    case 'L':  // IL: the rows from the cursor to the region's bottom move down
      if (cursor_row < scroll_bottom) {
        std::size_t k = std::min(n, scroll_bottom - cursor_row);
        auto first = grid.begin() + static_cast<std::ptrdiff_t>(cursor_row);
        auto last = grid.begin() + static_cast<std::ptrdiff_t>(scroll_bottom);
        std::rotate(first, last - static_cast<std::ptrdiff_t>(k), last);
        for (auto it = first; it != first + static_cast<std::ptrdiff_t>(k); ++it) erase(*it, 0, cols);
      }
      break;
    case 'M':  // DL
      if (cursor_row < scroll_bottom && row_ok) {
        std::size_t k = std::min(n, scroll_bottom - cursor_row);
        auto first = grid.begin() + static_cast<std::ptrdiff_t>(cursor_row);
        auto last = grid.begin() + static_cast<std::ptrdiff_t>(scroll_bottom);
        std::rotate(first, first + static_cast<std::ptrdiff_t>(k), last);
        for (auto it = last - static_cast<std::ptrdiff_t>(k); it != last; ++it) erase(*it, 0, cols);
      }
      break;
    case 'P':  // DCH
      if (cell_ok) {
        Row& row = grid[cursor_row];
        std::size_t k = std::min(n, cols - cursor_col);
        auto at = row.begin() + static_cast<std::ptrdiff_t>(cursor_col);
        std::move(at + static_cast<std::ptrdiff_t>(k), row.end(), at);
        erase(row, cols - k, cols);
      }
      break;
    case 'S':  // SU
      scroll_up_by(n);
      break;
    case 'T':  // SD
      scroll_down_by(n);
      break;
    case 'X':  // ECH
      if (row_ok && cursor_col < cols) {
        erase(grid[cursor_row], cursor_col, cursor_col + std::min(n, cols - cursor_col));
      }
      break;
    case 'I':  // CHT
      for (std::size_t i = 0; i < n && cursor_col + 1 < cols; ++i) tab_forward();
      break;
    case 'Z':  // CBT
      for (std::size_t i = 0; i < n && cursor_col > 0; ++i) tab_backward();
      break;
    case 'b':  // REP
      repeat_last(n);
      break;
    case 'g':  // TBC
      if (p1 == 0 && cursor_col < tab_stops.size()) tab_stops[cursor_col] = 0;
      if (p1 == 3) std::fill(tab_stops.begin(), tab_stops.end(), std::uint8_t{0});
      break;
    case 'h':
    case 'l':
      if (!intermediates.empty()) {
        for (std::size_t i = 0; i < np; ++i) set_private_mode(*this, p[i], final_byte == 'h');
      } else {
        for (std::size_t i = 0; i < np; ++i) set_ansi_mode(*this, p[i], final_byte == 'h');
      }
      break;
    case 'm':
      if (params.value_count != params.group_count) {
        apply_sgr_groups(*this, params);
      } else {
        apply_sgr(*this, std::span<const std::uint16_t>(p, np));
      }
      break;
    case 'r':  // DECSTBM: not checked against each other; the cursor goes home, as in xterm
      scroll_top = pos1;
      scroll_bottom = p2 == 0 ? rows : std::min(p2, rows);
      cursor_row = 0;
      cursor_col = 0;
      break;
    case 's': save_cursor(); break;
    case 'u': restore_cursor(); break;
    default:  // nothing is ever answered (c, n, t), and the rest is not supported
      break;
  }
}

}  // namespace quill::term
