#include "term/parser.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "term/pen.hpp"
#include "term/text.hpp"
#include "text/utf8.hpp"

namespace quill::term {

using text::decode_utf8;
using text::Utf8Step;

namespace {

constexpr std::uint8_t can = 0x18;
constexpr std::uint8_t sub = 0x1A;
constexpr std::uint8_t esc = 0x1B;
constexpr std::uint8_t bel = 0x07;

bool is_intermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool is_digit(std::uint8_t b) { return b >= '0' && b <= '9'; }
bool is_private_marker(std::uint8_t b) { return b >= 0x3C && b <= 0x3F; }
bool is_param_byte(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool is_final(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// Reads the decimal number at q (possibly empty, saturating), moving q past its digits. Up to
// three digits are read without a branch per digit: the digit count of program output is
// unpredictable, and a mispredicted loop exit per number is most of what a colour change costs.
std::uint32_t read_number(const std::uint8_t*& q, const std::uint8_t* end) {
  if (end - q >= 4) {
    std::uint32_t w;
    std::memcpy(&w, q, sizeof w);
    const std::uint32_t not_high = (w & 0xF0F0F0F0u) ^ 0x30303030u;
    const std::uint32_t low_over_9 = ((w & 0x0F0F0F0Fu) + 0x06060606u) & 0x10101010u;
    const std::uint32_t bad = not_high | low_over_9;  // a non-zero byte is not a digit
    const std::uint32_t nonzero = (((bad & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | bad) & 0x80808080u;
    if (nonzero != 0) {
      static constexpr std::uint8_t weight[4][3] = {{0, 0, 0}, {1, 0, 0}, {10, 1, 0}, {100, 10, 1}};
      const unsigned len = static_cast<unsigned>(std::countr_zero(nonzero)) >> 3;
      const std::uint8_t* wt = weight[len];
      q += len;
      return (w & 0x0F) * wt[0] + ((w >> 8) & 0x0F) * wt[1] + ((w >> 16) & 0x0F) * wt[2];
    }
  }
  std::uint32_t v = 0;
  while (q < end && is_digit(*q)) {
    v = std::min<std::uint32_t>(v * 10 + (*q - '0'), TermParser::max_value);
    ++q;
  }
  return v;
}

#if defined(__SSE2__)
constexpr std::size_t window = 32;
constexpr std::size_t window_read = window + 4;  // bytes read from the start of the window

// The parameter bytes of a CSI read in one step from the window of 32 bytes after "ESC [":
// masks of the digits and of the ";". Every number is then read from the separators'
// positions alone, so the numbers do not wait on each other. Returns the number of values (0
// when the sequence is not of the plain form, or a number has more than four digits), and the
// final byte's offset in end_at.
[[gnu::always_inline]] inline std::size_t read_window(const std::uint8_t* q, std::uint16_t* values,
                                                      std::size_t& end_at) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16));
  // '0' to '9' moved to the bottom of the signed byte range, so one compare finds them.
  const __m128i shift = _mm_set1_epi8(static_cast<char>(0x80 - '0'));
  const __m128i below = _mm_set1_epi8(static_cast<char>(-128 + 10));
  const __m128i digit_lo = _mm_cmplt_epi8(_mm_add_epi8(lo, shift), below);
  const __m128i digit_hi = _mm_cmplt_epi8(_mm_add_epi8(hi, shift), below);
  const __m128i semi = _mm_set1_epi8(';');
  const __m128i semi_lo = _mm_cmpeq_epi8(lo, semi);
  const __m128i semi_hi = _mm_cmpeq_epi8(hi, semi);
  auto bits = [](__m128i a, __m128i b) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(a)) | (static_cast<std::uint32_t>(_mm_movemask_epi8(b)) << 16);
  };
  const std::uint32_t digits = bits(digit_lo, digit_hi);
  const std::uint32_t semis = bits(semi_lo, semi_hi);
  const std::uint32_t other = ~(digits | semis);
  if (other == 0) return 0;
  const unsigned e = static_cast<unsigned>(std::countr_zero(other));
  if (!is_final(q[e])) return 0;
  const std::uint32_t before = (std::uint32_t{1} << e) - 1;
  const std::uint32_t d = digits & before;
  const std::uint32_t runs_of_2 = d & (d >> 1);
  const std::uint32_t runs_of_4 = runs_of_2 & (runs_of_2 >> 2);
  if ((runs_of_4 & (d >> 4)) != 0) return 0;  // five digits or more: could saturate

  // Each number from the input itself, starting at its first digit: the loads do not wait on
  // one another or on a store (the window keeps four readable bytes past its end).
  std::size_t n = 0;
  unsigned start = 0;
  for (std::uint32_t seps = (semis & before) | (std::uint32_t{1} << e); seps != 0; seps &= seps - 1) {
    const unsigned pos = static_cast<unsigned>(std::countr_zero(seps));
    const unsigned len = pos - start;  // 0 to 4 digits
    std::uint32_t raw;
    std::memcpy(&raw, q + start, sizeof raw);
    // The digits' values moved to the top bytes, the first digit lowest, then combined in
    // pairs and the pairs combined.
    std::uint64_t w = raw & 0x0F0F0F0Fu & ((std::uint64_t{1} << (8 * len)) - 1);
    w <<= 8 * (4 - len);
    w = (w * 10 + (w >> 8)) & 0x00FF00FFu;
    w = (w * 100 + (w >> 16)) & 0xFFFFu;
    values[n++] = static_cast<std::uint16_t>(w);
    start = pos + 1;
  }
  end_at = e;
  return n;
}
#endif

// The common CSI form: only decimal parameters and ";", at most 32 of them, and a final byte,
// whole between p (the ESC) and end. Returns the byte after it, or null when the sequence is
// of another form or cut off (the state machine then takes it).
[[gnu::always_inline]] inline const std::uint8_t* read_plain_csi(const std::uint8_t* p, const std::uint8_t* end,
                                                                 std::uint16_t* values, std::size_t& n,
                                                                 std::uint8_t& final_byte) {
  const std::uint8_t* q = p + 1;
  if (q >= end || *q != '[') return nullptr;
  ++q;
#if defined(__SSE2__)
  std::size_t final_at = 0;
  if (static_cast<std::size_t>(end - q) >= window_read && (n = read_window(q, values, final_at)) != 0) {
    final_byte = q[final_at];
    return q + final_at + 1;
  }
#endif
  n = 0;
  for (;;) {
    const std::uint32_t v = read_number(q, end);
    if (q >= end || n == CsiParams::max_values) return nullptr;
    values[n++] = static_cast<std::uint16_t>(v);
    const std::uint8_t c = *q++;
    if (c == ';') continue;
    if (!is_final(c)) return nullptr;
    final_byte = c;
    return q;
  }
}

#if defined(__SSE2__)
// The length of the run of bytes 0x20 to 0x7F at p, at most room (p < end, room > 0).
std::size_t printable_run(const std::uint8_t* p, const std::uint8_t* end, std::size_t room) {
  std::size_t n = 0;
  while (n < room && end - (p + n) >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n));
    const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(x, _mm_set1_epi8(0x1F))));
    if (mask != 0xFFFF) return std::min(room, n + static_cast<std::size_t>(std::countr_one(mask)));
    n += 16;
  }
  while (n < room && p + n < end && p[n] >= 0x20 && p[n] < 0x80) ++n;
  return std::min(n, room);
}
#else
std::size_t printable_run(const std::uint8_t* p, const std::uint8_t* end, std::size_t room) {
  std::size_t n = 0;
  while (n < room && p + n < end && p[n] >= 0x20 && p[n] < 0x80) ++n;
  return n;
}
#endif

}  // namespace

void TermParser::dispatch_plain_csi(TermScreen& screen, const std::uint16_t* values, std::size_t n,
                                    std::uint8_t final_byte) {
  params.value_count = static_cast<std::uint8_t>(n);
  params.group_count = static_cast<std::uint8_t>(n);
  for (std::size_t i = 0; i < n; ++i) {
    params.values[i] = values[i];
    params.group_start[i] = static_cast<std::uint8_t>(i);
  }
  screen.csi_dispatch(params, Intermediates{}, false, final_byte);
}

const std::uint8_t* TermParser::try_plain_csi(TermScreen& screen, const std::uint8_t* p, const std::uint8_t* end) {
  std::uint16_t values[CsiParams::max_values];
  std::size_t n = 0;
  std::uint8_t final_byte = 0;
  const std::uint8_t* after = read_plain_csi(p, end, values, n, final_byte);
  if (after == nullptr) return nullptr;
  if (final_byte == 'm') {
    apply_sgr(screen, std::span<const std::uint16_t>(values, n));
  } else {
    dispatch_plain_csi(screen, values, n, final_byte);
  }
  return after;
}

constexpr std::size_t short_run = 8;

// The bulk of program output: ASCII text inside the row, CR, LF and plain control sequences,
// with the cursor column and the pen kept in locals. Stops at anything else (and at a
// printable character in the pending-wrap position) and returns where it stopped.
const std::uint8_t* TermParser::feed_common(TermScreen& s, const std::uint8_t* p, const std::uint8_t* end) {
  PackedPen pen = PackedPen::of(s);
  std::size_t col = s.cursor_col;
  const std::size_t cols = s.cols;
  Cell* row = s.cursor_row < s.rows ? s.grid[s.cursor_row].data() : nullptr;
  bool plain = s.plain_print();
  std::uint32_t last = 0;  // the last character printed here (kept local: the stores alias cells)
  while (p < end) {
    const std::uint8_t b = *p;
    if (b >= 0x20 && b < 0x80) {
      if (row == nullptr || col >= cols || !plain) break;
      const std::size_t n = printable_run(p, end, cols - col);
      Cell* cell = row + col;
      // Overwriting half of a wide character blanks its other half.
      if (cell->ch == wide_continuation && col > 0) cell[-1].ch = U' ';
      if (col + n < cols && cell[n].ch == wide_continuation) cell[n].ch = U' ';
      last = p[n - 1];
      if (n <= short_run && end - p >= static_cast<std::ptrdiff_t>(short_run)) {
        // Words between colour changes: always eight stores, so the run's length costs no
        // mispredicted loop exit. Backwards, those past the run land on its last cell, which
        // its own character then overwrites.
        std::uint64_t bytes;
        std::memcpy(&bytes, p, sizeof bytes);
        auto* const first = reinterpret_cast<unsigned char*>(cell);
        const std::size_t last = (n - 1) * sizeof(Cell);
#pragma GCC unroll 8
        for (std::size_t k = short_run; k-- > 0;) {
          pen.write(reinterpret_cast<Cell*>(first + std::min(k * sizeof(Cell), last)),
                    static_cast<std::uint32_t>((bytes >> (8 * k)) & 0xFF));
        }
      } else {
        for (std::size_t k = 0; k < n; ++k) pen.write(cell + k, p[k]);
      }
      p += n;
      col += n;
    } else if (b == esc) {
      std::uint16_t values[CsiParams::max_values];
      std::size_t n = 0;
      std::uint8_t final_byte = 0;
      const std::uint8_t* after = read_plain_csi(p, end, values, n, final_byte);
      if (after == nullptr) break;
      p = after;
      if (final_byte == 'm') {
        apply_sgr(pen, values, n);
      } else {
        s.cursor_col = col;
        pen.store_to(s);
        if (last != 0) s.last_printed = last;  // REP repeats it
        last = 0;
        dispatch_plain_csi(s, values, n, final_byte);
        col = s.cursor_col;
        row = s.cursor_row < s.rows ? s.grid[s.cursor_row].data() : nullptr;
        plain = s.plain_print();
      }
    } else if (b == '\r') {
      col = 0;
      ++p;
    } else if (b == '\n') {
      s.cursor_col = col;
      s.cancel_wrap();
      col = s.cursor_col;
      pen.store_to(s);  // a scroll erases the new row in the pen's colours
      s.line_feed();
      row = s.cursor_row < s.rows ? s.grid[s.cursor_row].data() : nullptr;
      ++p;
    } else {
      break;
    }
  }
  s.cursor_col = col;
  pen.store_to(s);
  if (last != 0) s.last_printed = last;
  return p;
}

void TermParser::clear_sequence() {
  params.clear();
  current_group_start = 0;
  value = 0;
  intermediates.clear();
  ignore = false;
}

void TermParser::push_value(bool ends_group) {
  if (params.value_count >= CsiParams::max_values) {
    ignore = true;
  } else {
    params.values[params.value_count++] = static_cast<std::uint16_t>(value);
    if (ends_group) {
      params.group_start[params.group_count++] = current_group_start;
      current_group_start = params.value_count;
    }
  }
  value = 0;
}

void TermParser::collect(std::uint8_t b) {
  if (!intermediates.push(b)) ignore = true;
}

void TermParser::dispatch_csi(TermScreen& screen, std::uint8_t final_byte) {
  push_value(true);
  screen.csi_dispatch(params, intermediates, ignore, final_byte);
  state = State::Ground;
}

// Completes a character whose first bytes ended the previous read; returns the bytes of this
// read that belonged to it.
std::size_t TermParser::finish_carry(TermScreen& screen, std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 4> buf = utf8_carry;
  const std::size_t had = utf8_carry_len;
  const std::size_t take = std::min(bytes.size(), buf.size() - had);
  std::copy_n(bytes.begin(), take, buf.begin() + static_cast<std::ptrdiff_t>(had));
  const Utf8Step step = decode_utf8(buf.data(), buf.data() + had + take);
  switch (step.kind) {
    case Utf8Step::Kind::Incomplete:
      utf8_carry = buf;
      utf8_carry_len = static_cast<std::uint8_t>(had + take);
      return take;
    case Utf8Step::Kind::Char:
      // Treated as if the read had not been cut, so an encoded C1 control stays a control.
      utf8_carry_len = 0;
      write_char(screen, step.value);
      return step.length - had;
    case Utf8Step::Kind::Invalid: break;
  }
  utf8_carry_len = 0;
  screen.print(U'\uFFFD');
  // The carried bytes were a valid beginning, so the subsequence holds all of them.
  return step.length > had ? step.length - had : 0;
}

void TermParser::feed(TermScreen& screen, std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  const std::uint8_t* const end = p + bytes.size();
  if (utf8_carry_len > 0 && p < end) p += finish_carry(screen, bytes);

  while (p < end) {
    if (state == State::Ground) {
      p = feed_common(screen, p, end);
      if (p == end) break;
      GroundRun run = write_ground_text(screen, p, end);
      p += run.consumed;
      if (!run.at_escape) {
        if (p < end) {
          // An incomplete character at the end of this read waits for the next one.
          utf8_carry_len = static_cast<std::uint8_t>(end - p);
          std::copy(p, end, utf8_carry.begin());
          p = end;
        }
        break;
      }
      if (const std::uint8_t* after = try_plain_csi(screen, p, end)) {
        p = after;
        continue;
      }
      ++p;
      clear_sequence();
      state = State::Escape;
      if (p < end && *p == '[') {
        ++p;
        state = State::CsiEntry;
      } else {
        continue;
      }
    }

    if (state == State::CsiEntry || state == State::CsiParam) {
      // Parameters and the final byte in one tight loop; any other byte goes through the
      // general handling below.
      const std::uint8_t* const start = p;
      std::uint32_t v = value;
      bool dispatched = false;
      while (p < end) {
        const std::uint8_t c = *p;
        const std::uint32_t digit = c - std::uint32_t{'0'};
        if (digit < 10) {
          v = std::min<std::uint32_t>(v * 10 + digit, max_value);
        } else if (c == ';' || c == ':') {
          value = v;
          push_value(c == ';');
          v = 0;
        } else if (is_final(c)) {
          ++p;
          value = v;
          dispatch_csi(screen, c);
          dispatched = true;
          break;
        } else {
          break;
        }
        ++p;
      }
      if (dispatched) continue;
      value = v;
      if (p != start) state = State::CsiParam;
      if (p == end) continue;
    }

    const std::uint8_t b = *p++;
    // Bytes that act the same in every state but ground.
    if (b == esc) {
      clear_sequence();
      state = State::Escape;
      continue;
    }
    if (b == can || b == sub) {
      state = State::Ground;
      continue;
    }

    switch (state) {
      case State::Ground: break;  // handled above

      case State::Escape:
        if (b < 0x20) {
          screen.execute(b);
        } else if (is_intermediate(b)) {
          collect(b);
          state = State::EscapeIntermediate;
        } else if (b <= 0x7E) {
          switch (b) {
            case '[': state = State::CsiEntry; break;
            case ']': state = State::OscString; break;
            case 'P': state = State::DcsEntry; break;
            case 'X':
            case '^':
            case '_': state = State::SosPmApcString; break;
            default:
              screen.esc_dispatch(intermediates, b);
              state = State::Ground;
              break;
          }
        }
        break;

      case State::EscapeIntermediate:
        if (b < 0x20) {
          screen.execute(b);
        } else if (is_intermediate(b)) {
          collect(b);
        } else if (b <= 0x7E) {
          screen.esc_dispatch(intermediates, b);
          state = State::Ground;
        }
        break;

      case State::CsiEntry:
        if (is_private_marker(b)) {
          collect(b);
          state = State::CsiParam;
          break;
        }
        [[fallthrough]];
      case State::CsiParam:
        if (is_digit(b)) {
          value = std::min<std::uint32_t>(value * 10 + (b - '0'), max_value);
          state = State::CsiParam;
        } else if (b == ';' || b == ':') {
          push_value(b == ';');
          state = State::CsiParam;
        } else if (is_final(b)) {
          dispatch_csi(screen, b);
        } else if (b < 0x20) {
          screen.execute(b);
        } else if (is_intermediate(b)) {
          collect(b);
          state = State::CsiIntermediate;
        } else if (is_private_marker(b)) {
          state = State::CsiIgnore;  // a marker after the parameters began
        }
        break;

      case State::CsiIntermediate:
        if (is_final(b)) {
          dispatch_csi(screen, b);
        } else if (b < 0x20) {
          screen.execute(b);
        } else if (is_intermediate(b)) {
          collect(b);
        } else if (is_param_byte(b)) {
          state = State::CsiIgnore;
        }
        break;

      case State::CsiIgnore:
        if (is_final(b)) {
          state = State::Ground;
        } else if (b < 0x20) {
          screen.execute(b);
        }
        break;

      case State::DcsEntry:
      case State::DcsParam:
        if (is_intermediate(b)) {
          state = State::DcsIntermediate;
        } else if (is_final(b)) {
          state = State::DcsPassthrough;
        } else if (is_private_marker(b) && state == State::DcsParam) {
          state = State::DcsIgnore;
        } else if (is_param_byte(b)) {
          state = State::DcsParam;
        }
        break;

      case State::DcsIntermediate:
        if (is_final(b)) {
          state = State::DcsPassthrough;
        } else if (is_param_byte(b)) {
          state = State::DcsIgnore;
        }
        break;

      case State::DcsPassthrough:
      case State::DcsIgnore:
      case State::SosPmApcString: break;  // dropped up to ST (ESC \), CAN or SUB

      case State::OscString:
        if (b == bel) state = State::Ground;
        break;
    }
  }
}

void feed(TermParser& parser, TermScreen& screen, std::span<const std::uint8_t> bytes) { parser.feed(screen, bytes); }

void feed(TermParser& parser, TermScreen& screen, std::string_view bytes) {
  parser.feed(screen, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

}  // namespace quill::term
