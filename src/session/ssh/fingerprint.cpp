/*
 * Renders a host key's fingerprint text from the SHA-256 digest of its wire blob, and falls back
 * to "?" when an old key has no text.
 */
#include "session/ssh/fingerprint.hpp"

#include <openssl/sha.h>

#include "text/base64.hpp"

namespace quill::session::ssh {

std::optional<std::string> host_key_fingerprint_text(const PublicKey* key) {
    if (key == nullptr || key->empty()) return std::nullopt;
    const auto blob = key->blob();
    if (!blob) return std::nullopt;
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(blob->data(), blob->size(), digest);
    // The 32-byte digest comes out as 43 Base64 characters, since the text carries no padding.
    return "SHA256:" + text::base64_encode(digest, false);
}

std::string old_fingerprint_or_unknown(const std::optional<std::string>& text) {
    return text ? *text : std::string("?");
}

}  // namespace quill::session::ssh
