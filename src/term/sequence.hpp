#pragma once
// The pieces of a control sequence collected by the parser and handed to the screen:
// parameter groups (a value and its ":" sub-parameters) and intermediate bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quill::term {

struct CsiParams {
  static constexpr std::size_t max_values = 32;

  std::array<std::uint16_t, max_values> values{};
  std::array<std::uint8_t, max_values> group_start{};  // index into values of each group's first
  std::uint8_t value_count = 0;
  std::uint8_t group_count = 0;

  std::size_t groups() const { return group_count; }
  // The first value of group i (the parameter itself, without its sub-parameters).
  std::uint16_t first(std::size_t i) const { return values[group_start[i]]; }
  std::span<const std::uint16_t> group(std::size_t i) const {
    std::size_t begin = group_start[i];
    std::size_t end = i + 1 < group_count ? group_start[i + 1] : value_count;
    return {values.data() + begin, end - begin};
  }

  void clear() {
    value_count = 0;
    group_count = 0;
  }
};

struct Intermediates {
  static constexpr std::size_t max_bytes = 2;

  std::array<std::uint8_t, max_bytes> bytes{};
  std::uint8_t count = 0;

  bool empty() const { return count == 0; }
  std::size_t size() const { return count; }
  bool contains(std::uint8_t b) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (bytes[i] == b) return true;
    }
    return false;
  }
  void clear() { count = 0; }
  // False when the byte does not fit (the sequence then overflows).
  bool push(std::uint8_t b) {
    if (count >= max_bytes) return false;
    bytes[count++] = b;
    return true;
  }
};

}  // namespace quill::term
