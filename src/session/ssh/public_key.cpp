#include "session/ssh/public_key.hpp"

#include <libssh/libssh.h>

#include <cstring>
#include <string_view>
#include <utility>

#include "text/base64.hpp"

namespace quill::session::ssh {

namespace {

// The type name that leads every public-key blob: a 32-bit big-endian length, then the name.
std::optional<std::string> blob_type_name(std::span<const std::uint8_t> blob) {
    if (blob.size() < 4) return std::nullopt;
    const std::uint32_t size = (std::uint32_t{blob[0]} << 24) | (std::uint32_t{blob[1]} << 16) |
                               (std::uint32_t{blob[2]} << 8) | std::uint32_t{blob[3]};
    if (size == 0 || size > blob.size() - 4) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(blob.data() + 4), size);
}

// The fields that follow the type name in a key blob of that type, as OpenSSH lays them out:
// "s" a string (or multiple-precision number), "c" the string naming the curve, which must be
// the curve the type names, "4" a 32-bit and "8" a 64-bit number.
struct BlobLayout {
    std::string fields;
    std::string_view curve;  // for "c"
};

// Nothing for a type that is no key.
std::optional<BlobLayout> blob_layout(std::string_view type) {
    struct Plain {
        std::string_view name, fields, curve;
    };
    static constexpr Plain plain[] = {
        {"ssh-ed25519", "s", ""},
        {"ssh-rsa", "ss", ""},
        {"ssh-dss", "ssss", ""},
        {"ecdsa-sha2-nistp256", "cs", "nistp256"},
        {"ecdsa-sha2-nistp384", "cs", "nistp384"},
        {"ecdsa-sha2-nistp521", "cs", "nistp521"},
        {"sk-ecdsa-sha2-nistp256@openssh.com", "css", "nistp256"},
        {"sk-ssh-ed25519@openssh.com", "ss", ""},
    };
    // A certificate: a nonce, the key's own fields, then serial, type, key id, principals,
    // validity, critical options, extensions, reserved, the signing key and the signature.
    constexpr std::string_view cert_suffix = "-cert-v01@openssh.com";
    std::string base(type);
    std::string before, after;
    if (type.ends_with(cert_suffix)) {
        base = std::string(type.substr(0, type.size() - cert_suffix.size()));
        if (base.starts_with("sk-")) base += "@openssh.com";
        before = "s";
        after = "84ss88sssss";
    }
    for (const auto& key : plain) {
        if (key.name == base) return BlobLayout{before + std::string(key.fields) + after, key.curve};
    }
    return std::nullopt;
}

// Whether the blob holds exactly the fields of its type after its name `type`: nothing missing,
// nothing after them and no curve other than the type's, as OpenSSH reads a key.
bool blob_is_exact(std::span<const std::uint8_t> blob, std::string_view type) {
    const auto layout = blob_layout(type);
    if (!layout) return false;
    auto rest = blob.subspan(4 + type.size());
    auto take = [&rest](std::size_t size) {
        if (rest.size() < size) return false;
        rest = rest.subspan(size);
        return true;
    };
    for (const char field : layout->fields) {
        if (field == '4' || field == '8') {
            if (!take(field == '4' ? 4 : 8)) return false;
            continue;
        }
        if (rest.size() < 4) return false;
        const std::uint32_t size = (std::uint32_t{rest[0]} << 24) | (std::uint32_t{rest[1]} << 16) |
                                   (std::uint32_t{rest[2]} << 8) | std::uint32_t{rest[3]};
        if (!take(4)) return false;
        const auto* text = reinterpret_cast<const char*>(rest.data());
        if (!take(size)) return false;
        if (field == 'c' && std::string_view(text, size) != layout->curve) return false;
    }
    return rest.empty();
}

}  // namespace

PublicKey& PublicKey::operator=(PublicKey&& other) noexcept {
    if (this != &other) {
        if (key_ != nullptr) ssh_key_free(key_);
        key_ = other.key_;
        other.key_ = nullptr;
    }
    return *this;
}

PublicKey::~PublicKey() {
    if (key_ != nullptr) ssh_key_free(key_);
}

std::optional<PublicKey> PublicKey::from_blob(std::span<const std::uint8_t> blob) {
    const auto name = blob_type_name(blob);
    if (!name || !blob_is_exact(blob, *name)) return std::nullopt;
    const auto type = ssh_key_type_from_name(name->c_str());
    if (type == SSH_KEYTYPE_UNKNOWN) return std::nullopt;
    const std::string text = text::base64_encode(blob);
    ssh_key key = nullptr;
    if (ssh_pki_import_pubkey_base64(text.c_str(), type, &key) != SSH_OK || key == nullptr) {
        return std::nullopt;
    }
    PublicKey result(key);
    // The blob's own name must agree with what the library parsed out of it.
    if (result.algorithm() != *name && !result.is_certificate()) return std::nullopt;
    return result;
}

std::optional<PublicKey> PublicKey::from_openssh_text(std::string_view text) {
    const auto blank = text.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    auto rest = text.substr(blank + 1);
    rest = rest.substr(0, rest.find(' '));
    const auto blob = text::base64_decode(rest);
    if (!blob) return std::nullopt;
    return from_blob(*blob);
}

std::string PublicKey::algorithm() const {
    if (key_ == nullptr) return {};
    const char* name = ssh_key_type_to_char(ssh_key_type(key_));
    return name != nullptr ? name : std::string{};
}

bool PublicKey::is_certificate() const {
    if (key_ == nullptr) return false;
    switch (ssh_key_type(key_)) {
        case SSH_KEYTYPE_DSS_CERT01:
        case SSH_KEYTYPE_RSA_CERT01:
        case SSH_KEYTYPE_ECDSA_P256_CERT01:
        case SSH_KEYTYPE_ECDSA_P384_CERT01:
        case SSH_KEYTYPE_ECDSA_P521_CERT01:
        case SSH_KEYTYPE_ED25519_CERT01:
        case SSH_KEYTYPE_SK_ECDSA_CERT01:
        case SSH_KEYTYPE_SK_ED25519_CERT01: return true;
        default: return false;
    }
}

std::optional<std::string> PublicKey::base64() const {
    if (key_ == nullptr) return std::nullopt;
    char* text = nullptr;
    if (ssh_pki_export_pubkey_base64(key_, &text) != SSH_OK || text == nullptr) return std::nullopt;
    std::string result(text);
    ssh_string_free_char(text);
    return result;
}

std::optional<std::vector<std::uint8_t>> PublicKey::blob() const {
    const auto text = base64();
    if (!text) return std::nullopt;
    return text::base64_decode(*text);
}

std::optional<std::string> PublicKey::openssh_text() const {
    const auto text = base64();
    const auto name = algorithm();
    if (!text || name.empty()) return std::nullopt;
    return name + " " + *text;
}

bool PublicKey::same_key(const PublicKey& other) const {
    if (key_ == nullptr || other.key_ == nullptr) return false;
    if (ssh_key_type(key_) != ssh_key_type(other.key_)) return false;
    return ssh_key_cmp(key_, other.key_, SSH_KEY_CMP_PUBLIC) == 0;
}

}  // namespace quill::session::ssh
