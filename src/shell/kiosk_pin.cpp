/*
 * Every PIN helper here returns an empty string, and verification always returns false, so no PIN
 * is ever accepted.
 */
#include "shell/kiosk_pin.hpp"

namespace quill::shell {

std::string hex_string(std::span<const std::uint8_t>) { return {}; }
std::string hash_pin(std::string_view, std::string_view) { return {}; }
std::string make_kiosk_pin_text(std::string_view) { return {}; }
bool verify_kiosk_pin(std::string_view, std::string_view) { return false; }

}  // namespace quill::shell
