#pragma once
// The kiosk PIN as it is kept: a random salt and the SHA-256 of salt and PIN, never the PIN.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quill::shell {

// A character a PIN may hold: an ASCII digit.
inline bool is_pin_digit(char c) { return c >= '0' && c <= '9'; }

// A kiosk PIN is 4 to 16 ASCII digits.
bool valid_kiosk_pin(std::string_view pin);

// Each byte as two lowercase hexadecimal digits.
std::string hex_string(std::span<const std::uint8_t> bytes);

// hex_string of SHA-256(salt text bytes, then PIN bytes).
std::string hash_pin(std::string_view salt, std::string_view pin);

// 32 hex digits of fresh random salt, "$", hash_pin(salt, pin).
std::string make_kiosk_pin_text(std::string_view pin);

// Whether `typed` is the PIN that `pin_text` was made from; a text without "$" never matches.
bool verify_kiosk_pin(std::string_view pin_text, std::string_view typed);

}  // namespace quill::shell
