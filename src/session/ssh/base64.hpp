#pragma once
// Base64 with the standard alphabet, as the known-hosts file and key fingerprints use it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quill::session::ssh {

// Standard alphabet; `pad` adds the "=" padding.
std::string base64_encode(std::span<const std::uint8_t> bytes, bool pad = true);

// Standard alphabet with "=" padding; carriage returns and line feeds anywhere are skipped.
// Anything else outside the alphabet, or a length that is not a whole number of groups, fails.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace quill::session::ssh
