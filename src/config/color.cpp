/*
 * Reads "#rrggbb" colour texts into opaque RGBA colours: read_color checks the shape, then reads
 * three pairs through read_pair and hex_digit, and parse_color turns any failure into
 * fallback_color.
 */
#include "config/color.hpp"

namespace quill::config {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One pair read as an unsigned base-16 number: an optional "+", then one or two digits.
int read_pair(char first, char second) {
    // A leading "+" makes the pair a single digit: "+f" gives 15, so "#+f0000" reads as red 15.
    if (first == '+') return hex_digit(second);
    int hi = hex_digit(first), lo = hex_digit(second);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

}  // namespace

std::expected<Color, std::string> read_color(std::string_view text) {
    bool shape = text.size() == 7 && text[0] == '#';
    for (std::size_t i = 1; shape && i < 7; ++i) {
        // Bytes of 0x80 and up fail as a wrong shape, before any pair is read.
        if (static_cast<unsigned char>(text[i]) >= 0x80) shape = false;
    }
    if (!shape) return std::unexpected("color " + std::string(text) + " should look like #rrggbb");
    int parts[3];
    for (int i = 0; i < 3; ++i) {
        parts[i] = read_pair(text[1 + 2 * i], text[2 + 2 * i]);
        if (parts[i] < 0) return std::unexpected("color " + std::string(text) + " isnt hex");
    }
    // Alpha is always 255.
    return Color{static_cast<std::uint8_t>(parts[0]), static_cast<std::uint8_t>(parts[1]),
                 static_cast<std::uint8_t>(parts[2]), 255};
}

Color parse_color(std::string_view text) { return read_color(text).value_or(fallback_color); }

}  // namespace quill::config
