#pragma once
// DataProtection: binds bytes to this user account, so a copied file does not open elsewhere.
// The bytes are sealed with AES-256-GCM under a random 32-byte key kept in a key file that only
// the user can read (file 0600 in a 0700 folder), under the user's data folder
// ($XDG_DATA_HOME, else $HOME/.local/share) joined with the app id: outside the configuration
// folder, so copying that folder does not carry the key along. A key file, or its folder, that
// another user owns or that others may write is not used (platform/private_files.hpp): it
// would seal for them, or open what they sealed.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/secret.hpp"

namespace quill::platform {

// Where the key file of `app_id` lives; nothing when neither variable gives an absolute path.
std::optional<std::filesystem::path> data_key_file(std::string_view app_id);

class DataProtection {
public:
    // Without a key file nothing can be protected and nothing is accepted.
    explicit DataProtection(std::optional<std::filesystem::path> key_file) : key_file_(std::move(key_file)) {}
    static DataProtection for_app(std::string_view app_id) { return DataProtection(data_key_file(app_id)); }

    // Seals `plain`: a version byte, a fresh 12-byte nonce, the ciphertext, the 16-byte tag.
    // Makes the key file on first use; when another copy made it first, that key is used.
    std::expected<std::vector<std::uint8_t>, std::string> protect(std::span<const std::uint8_t> plain) const;

    // The sealed bytes back, or nothing when they are not accepted: too short, another format,
    // a tag that does not verify (another key, damaged bytes), or no usable key file (missing,
    // damaged, or not the user's alone).
    std::optional<Secret> unprotect(std::span<const std::uint8_t> sealed) const;

    const std::optional<std::filesystem::path>& key_file() const { return key_file_; }

private:
    std::optional<std::filesystem::path> key_file_;
};

}  // namespace quill::platform
