// libFuzzer target: Base64 both ways. Whatever the strict reader accepts is exactly what the
// writer makes of its bytes (one text for one byte string); the known-hosts reader accepts the
// same texts with line breaks anywhere; and every byte string comes back from its text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "text/base64.hpp"

using namespace quill::text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string without_breaks;
    for (const char c : text) {
        if (c != '\r' && c != '\n') without_breaks += c;
    }

    const auto strict = base64_decode_strict(text);
    const auto lenient = base64_decode(text);
    if (strict) {
        if (base64_encode(*strict) != text) std::abort();
        if (!lenient || *lenient != *strict) std::abort();
    }
    if (lenient) {
        if (base64_encode(*lenient) != without_breaks) std::abort();
        const auto unbroken = base64_decode_strict(without_breaks);
        if (!unbroken || *unbroken != *lenient) std::abort();
    }

    const std::span<const std::uint8_t> bytes(data, size);
    const auto encoded = base64_encode(bytes);
    const auto back = base64_decode_strict(encoded);
    if (!back || !std::equal(back->begin(), back->end(), bytes.begin(), bytes.end())) std::abort();
    const auto bare = base64_encode(bytes, false);
    if (bare != encoded.substr(0, encoded.find('='))) std::abort();
    return 0;
}
