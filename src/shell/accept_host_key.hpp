#pragma once
// Making a server's offered key the recorded one in a known-hosts file: the host's lines of the
// key's algorithm go, every other line stays, and the new key is appended as the key check
// learns keys.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quill::shell {

// `new_key` is OpenSSH public-key text. Lines end in a single line feed afterwards. The error is
// the text of what failed: the key, reading or looking up the file, or writing it.
std::expected<void, std::string> replace_known_host_key(const std::filesystem::path& file, std::string_view host,
                                                        std::uint16_t port, std::string_view new_key);

}  // namespace quill::shell
