#pragma once
// One step of UTF-8 decoding with the lengths a standard decoder reports: a scalar value, a
// maximal invalid subsequence, or a character whose end lies beyond the bytes given; whether a
// text is well-formed UTF-8 throughout; and the encoding of one scalar value.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quill::text {

struct Utf8Step {
  enum class Kind : std::uint8_t { Char, Invalid, Incomplete };
  Kind kind;
  std::uint8_t length;  // bytes of the character or of the invalid subsequence; 0 if incomplete
  char32_t value;       // the scalar value for Char
};

// Decodes the character starting at p (p < end).
inline Utf8Step decode_utf8(const std::uint8_t* p, const std::uint8_t* end) {
  using K = Utf8Step::Kind;
  const std::uint8_t b0 = p[0];
  if (b0 < 0x80) return {K::Char, 1, b0};
  std::size_t need;
  std::uint8_t lo = 0x80;
  std::uint8_t hi = 0xBF;
  char32_t value;
  if (b0 < 0xC2) {
    return {K::Invalid, 1, 0};  // a continuation byte, or an overlong two-byte lead
  } else if (b0 < 0xE0) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 < 0xF0) {
    need = 2;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 < 0xF5) {
    need = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return {K::Invalid, 1, 0};
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (p + i >= end) return {K::Incomplete, 0, 0};
    const std::uint8_t b = p[i];
    if (b < lo || b > hi) return {K::Invalid, static_cast<std::uint8_t>(i), 0};
    value = (value << 6) | (b & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  return {K::Char, static_cast<std::uint8_t>(need + 1), value};
}

// Well-formed UTF-8 throughout: no overlong forms, no surrogates, nothing past U+10FFFF, no
// character cut off at the end.
inline bool valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const Utf8Step step = decode_utf8(p, end);
    if (step.kind != Utf8Step::Kind::Char) return false;
    p += step.length;
  }
  return true;
}

// Appends the UTF-8 bytes of the scalar value c.
inline void append_utf8(std::string& out, char32_t c) {
  const auto u = static_cast<std::uint32_t>(c);
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

}  // namespace quill::text
