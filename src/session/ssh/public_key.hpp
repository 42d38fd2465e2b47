#pragma once
// PublicKey: one SSH public key (owning the SSH library's key object), made from the wire blob
// or taken from a session, with the forms the key check and the known-hosts file need.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct ssh_key_struct;

namespace quill::session::ssh {

class PublicKey {
public:
    PublicKey() = default;
    // Takes ownership of a key object of the SSH library.
    explicit PublicKey(ssh_key_struct* key) : key_(key) {}
    PublicKey(PublicKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
    PublicKey& operator=(PublicKey&& other) noexcept;
    PublicKey(const PublicKey&) = delete;
    PublicKey& operator=(const PublicKey&) = delete;
    ~PublicKey();

    // Parses a public-key blob in SSH wire encoding; nothing when it is not one, also when
    // anything follows the key's last field.
    static std::optional<PublicKey> from_blob(std::span<const std::uint8_t> blob);
    // Parses OpenSSH public-key text ("ssh-ed25519 AAAA..." with an optional comment).
    static std::optional<PublicKey> from_openssh_text(std::string_view text);

    bool empty() const { return key_ == nullptr; }
    ssh_key_struct* get() const { return key_; }

    // The key type name ("ssh-ed25519", "ecdsa-sha2-nistp256", ...): the algorithm that decides
    // whether two keys of one host are rivals.
    std::string algorithm() const;
    bool is_certificate() const;
    // Base64 of the wire blob (no padding removed), nothing when it cannot be rendered.
    std::optional<std::string> base64() const;
    std::optional<std::vector<std::uint8_t>> blob() const;
    // "algorithm base64", nothing when it cannot be rendered.
    std::optional<std::string> openssh_text() const;
    // Same algorithm and same public part.
    bool same_key(const PublicKey& other) const;

private:
    ssh_key_struct* key_ = nullptr;
};

}  // namespace quill::session::ssh
