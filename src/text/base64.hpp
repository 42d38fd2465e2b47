#pragma once
// Base64 with the standard alphabet, as the known-hosts file and key fingerprints use it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quill::text {

// Standard alphabet; `pad` adds the "=" padding.
std::string base64_encode(std::span<const std::uint8_t> bytes, bool pad = true);

// Standard alphabet with "=" padding; carriage returns and line feeds anywhere are skipped.
// Anything else outside the alphabet, a length that is not a whole number of groups, or unused
// bits of the last group that are not zero, fails.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// Standard alphabet, strictly: whole groups with "=" padding, no other character (no line
// breaks either), and the unused bits of the last group zero. The result's buffer is sized once,
// so a caller that wipes it leaves no earlier copy behind.
std::optional<std::vector<std::uint8_t>> base64_decode_strict(std::string_view text);

}  // namespace quill::text
