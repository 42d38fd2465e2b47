#include "shell/store/kiosk_pin.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/random.hpp"

namespace quill::shell {

namespace {

struct DigestCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }  // clears what it buffered
};

}  // namespace

std::string hex_string(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string hash_pin(std::string_view salt, std::string_view pin) {
    // Salt and PIN go into the digest one after the other, so the two never share a buffer of
    // ours; the context that saw the PIN is cleared when it is freed.
    std::unique_ptr<EVP_MD_CTX, DigestCtxFree> ctx(EVP_MD_CTX_new());
    std::array<std::uint8_t, 32> digest{};
    unsigned int size = 0;
    const bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1 &&
                    EVP_DigestUpdate(ctx.get(), salt.data(), salt.size()) == 1 &&
                    EVP_DigestUpdate(ctx.get(), pin.data(), pin.size()) == 1 &&
                    EVP_DigestFinal_ex(ctx.get(), digest.data(), &size) == 1 && size == digest.size();
    // An empty text never equals a stored hash, so a failed digest never lets a PIN through.
    if (!ok) return {};
    return hex_string(digest);
}

std::string make_kiosk_pin_text(std::string_view pin) {
    // Sixteen random bytes. The system generator does not fail once the kernel is up; should
    // it, no PIN text with a guessable salt is made.
    std::array<std::uint8_t, 16> salt_bytes{};
    if (auto filled = platform::random_bytes(salt_bytes); !filled) {
        std::fprintf(stderr, "cant make random bytes: %s\n", filled.error().c_str());
        std::abort();
    }
    // Salt text, "$", hash text.
    const std::string salt = hex_string(salt_bytes);
    return salt + "$" + hash_pin(salt, pin);
}

bool valid_kiosk_pin(std::string_view pin) {
    return pin.size() >= 4 && pin.size() <= 16 && std::all_of(pin.begin(), pin.end(), is_pin_digit);
}

bool verify_kiosk_pin(std::string_view pin_text, std::string_view typed) {
    const auto dollar = pin_text.find('$');
    if (dollar == std::string_view::npos) return false;
    const std::string hash = hash_pin(pin_text.substr(0, dollar), typed);
    return !hash.empty() && hash == pin_text.substr(dollar + 1);
}

}  // namespace quill::shell
