#pragma once
// The fingerprint text shown to users and matched against configured keys: "SHA256:" and the
// unpadded standard Base64 of the SHA-256 digest of the key's wire blob.

#include <optional>
#include <string>

#include "session/ssh/public_key.hpp"

namespace quill::session::ssh {

// Nothing for an empty key or one that cannot be rendered.
std::optional<std::string> host_key_fingerprint_text(const PublicKey* key);
inline std::optional<std::string> host_key_fingerprint_text(const PublicKey& key) {
    return host_key_fingerprint_text(&key);
}

// The text itself, or "?" when there is none.
std::string old_fingerprint_or_unknown(const std::optional<std::string>& text);

}  // namespace quill::session::ssh
