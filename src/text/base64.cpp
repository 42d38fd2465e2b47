/*
 * Encodes bytes to standard Base64 and decodes it in two ways: a lenient decoder that skips line
 * breaks and reads one character at a time, and a strict one that checks the length and finds the
 * padding at the end first. Both use one reverse table built at compile time. Both reject non-zero
 * spare bits in a padded last group.
 */
#include "text/base64.hpp"

#include <array>

namespace quill::text {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte to its 6-bit index, or to -1 for any byte outside the alphabet, so one lookup
// both decodes and rejects.
constexpr std::array<std::int8_t, 256> make_values() {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return values;
}

constexpr auto values = make_values();

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes, bool pad) {
    std::string out;
    // Four characters for every started group of three bytes is an upper bound: 5 bytes reserve 8,
    // and unpadded they need only 7.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += alphabet[(group >> 6) & 63];
        out += alphabet[group & 63];
    }
    // One leftover byte gives two characters (8 bits in 12) and two give three (16 in 18); the
    // spare low bits are zero because the group was shifted in from zeros.
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t group = bytes[i] << 16;
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        if (pad) out += "==";
    } else if (rest == 2) {
        const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += alphabet[(group >> 6) & 63];
        if (pad) out += '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    int count = 0;    // characters in the current group, padding included
    int padding = 0;  // "=" seen in the current group
    bool finished = false;
    for (const char c : text) {
        if (c == '\r' || c == '\n') continue;
        // Once a padded group has ended the text, anything but a line break after it fails.
        if (finished) return std::nullopt;
        if (c == '=') {
            // Padding only stands in the last two places of a group.
            if (count < 2) return std::nullopt;
            ++padding;
            ++count;
            // A pad counts as a zero sextet so the group still shifts into place; the check at
            // count 4 decides which bytes it drops.
            group <<= 6;
        } else {
            const auto value = values[static_cast<unsigned char>(c)];
            // A data character after a pad in the same group fails, e.g. "QQ=A".
            if (value < 0 || padding > 0) return std::nullopt;
            group = (group << 6) | static_cast<std::uint32_t>(value);
            ++count;
        }
        if (count == 4) {
            // Bits past the last whole byte must be zero, or two texts would mean the same bytes.
            if ((padding == 1 && (group & 0xff) != 0) || (padding == 2 && (group & 0xffff) != 0)) {
                return std::nullopt;
            }
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            // With one pad the group yields two bytes, with two pads one: "QQ==" gives the single
            // byte 0x41.
            if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
            if (padding < 1) out.push_back(static_cast<std::uint8_t>(group));
            if (padding > 0) finished = true;
            group = 0;
            count = 0;
            padding = 0;
        }
    }
    // A trailing partial group fails, so "QQ" without its padding is rejected.
    if (count != 0) return std::nullopt;
    return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode_strict(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // The padding is taken from the end only, so an "=" in any other place misses the reverse
    // table below and fails.
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const std::size_t data = last ? 4 - padding : 4;  // alphabet characters in this group
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            std::uint32_t value = 0;
            // Pad positions add zero sextets without a lookup.
            if (k < data) {
                const auto v = values[static_cast<unsigned char>(text[i + k])];
                if (v < 0) return std::nullopt;
                value = static_cast<std::uint32_t>(v);
            }
            group = (group << 6) | value;
        }
        // Bits past the last whole byte must be zero, or two texts would mean the same bytes.
        if ((padding == 1 && last && (group & 0xff) != 0) || (padding == 2 && last && (group & 0xffff) != 0)) {
            return std::nullopt;
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (data > 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (data > 3) out.push_back(static_cast<std::uint8_t>(group));
    }
    return out;
}

}  // namespace quill::text
