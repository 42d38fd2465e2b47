#pragma once
// TermParser: the escape-sequence parser (a DEC VT500-style state machine) and its state kept
// between reads, so a sequence or a UTF-8 character split across two reads completes in the
// second. feed() runs the program's output through it into a TermScreen.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "term/screen.hpp"
#include "term/sequence.hpp"

namespace quill::term {

struct TermParser {
  enum class State : std::uint8_t {
    Ground,
    Escape,
    EscapeIntermediate,
    CsiEntry,
    CsiParam,
    CsiIntermediate,
    CsiIgnore,
    DcsEntry,
    DcsParam,
    DcsIntermediate,
    DcsPassthrough,
    DcsIgnore,
    OscString,
    SosPmApcString,
  };

  static constexpr std::uint16_t max_value = 65535;

  State state = State::Ground;
  CsiParams params;
  std::uint8_t current_group_start = 0;
  std::uint32_t value = 0;  // the parameter being accumulated, saturating at max_value
  Intermediates intermediates;
  bool ignore = false;  // the sequence overflowed its parameters or intermediates
  std::array<std::uint8_t, 4> utf8_carry{};
  std::uint8_t utf8_carry_len = 0;

  void feed(TermScreen& screen, std::span<const std::uint8_t> bytes);

private:
  void clear_sequence();
  void push_value(bool ends_group);
  void collect(std::uint8_t b);
  void dispatch_csi(TermScreen& screen, std::uint8_t final_byte);
  std::size_t finish_carry(TermScreen& screen, std::span<const std::uint8_t> bytes);
  const std::uint8_t* try_plain_csi(TermScreen& screen, const std::uint8_t* p, const std::uint8_t* end);
  void dispatch_plain_csi(TermScreen& screen, const std::uint16_t* values, std::size_t n, std::uint8_t final_byte);
  const std::uint8_t* feed_common(TermScreen& screen, const std::uint8_t* p, const std::uint8_t* end);
};

// Called for each piece of program output, in arrival order.
void feed(TermParser& parser, TermScreen& screen, std::span<const std::uint8_t> bytes);
void feed(TermParser& parser, TermScreen& screen, std::string_view bytes);

}  // namespace quill::term
