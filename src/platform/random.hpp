#pragma once
// Random bytes from the system's generator (getrandom), for salts, keys and nonces.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace quill::platform {

// Fills `out` completely, or gives the system's description of why it could not.
std::expected<void, std::string> random_bytes(std::span<std::uint8_t> out);

}  // namespace quill::platform
