/*
 * Splits the rows of a keyboard layout into key tokens. next_key_token skips Unicode white space
 * and takes the next run of other bytes as one token: a "{name}" token becomes the special key at
 * that name's index in special_key_names, and anything else becomes a literal. parse_layout_row
 * tokenises one row text after another, and parse_keyboard_layout collects the rows that read
 * fully.
 */
#include "config/keyboard.hpp"

namespace quill::config {

namespace {

// Length of the character with the Unicode White_Space property at `at`, or 0.
std::size_t white_space_at(std::string_view s, std::size_t at) {
    auto b = [&](std::size_t i) { return at + i < s.size() ? static_cast<unsigned char>(s[at + i]) : 0u; };
    unsigned c0 = b(0);
    // Tab, line feed, vertical tab, form feed, carriage return and space.
    if ((c0 >= 0x09 && c0 <= 0x0D) || c0 == 0x20) return 1;
    if (c0 == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;  // U+0085, U+00A0
    if (c0 == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;     // U+1680
    if (c0 == 0xE2 && b(1) == 0x80) {
        unsigned c2 = b(2);
        // U+2000..U+200A, U+2028, U+2029, U+202F
        if ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) return 3;
    }
    if (c0 == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
    if (c0 == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
    return 0;
}

// The comma-joined list of special key names, used only in the unknown-key message.
std::string known_names() {
    std::string out;
    for (auto name : special_key_names) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

}  // namespace

std::expected<std::optional<KeyToken>, std::string> next_key_token(std::string_view row, std::size_t& pos) {
    while (pos < row.size()) {
        std::size_t blank = white_space_at(row, pos);
        if (blank == 0) break;
        pos += blank;
    }
    // A row with nothing left but blanks gives an empty optional, which marks the row's end and is
    // not an error.
    if (pos >= row.size()) return std::optional<KeyToken>{};
    std::size_t start = pos;
    while (pos < row.size() && white_space_at(row, pos) == 0) ++pos;
    std::string_view token = row.substr(start, pos - start);

    // "{}" is only two bytes long, so it stays a literal, as do "{x" and "x}".
    if (token.size() >= 3 && token.front() == '{' && token.back() == '}') {
        std::string_view inner = token.substr(1, token.size() - 2);
        for (std::size_t i = 0; i < special_key_names.size(); ++i) {
            // The cast works because special_key_names lists its names in the order of SpecialKey.
            if (special_key_names[i] == inner) return KeyToken::special_key(static_cast<SpecialKey>(i));
        }
        return std::unexpected("unknown key " + std::string(token) + ", known ones: " + known_names());
    }
    return KeyToken::literal(std::string(token));
}

// A row with an unknown key is skipped and the next one is tried. The index moves past every row
// read, so the next call carries on from there: for {"a {bad}", "b c"}, one call gives [b, c] and
// leaves index at 2. A row of only blanks gives an empty row.
std::optional<KeyboardRow> parse_layout_row(const std::vector<std::string>& rows, std::size_t& index) {
    while (index < rows.size()) {
        std::string_view text = rows[index++];
        KeyboardRow row;
        std::size_t pos = 0;
        bool ok = true;
        for (;;) {
            auto token = next_key_token(text, pos);
            if (!token) {
                ok = false;  // the whole row is left out; the reason is not kept
                break;
            }
            if (!*token) break;
            row.push_back(std::move(**token));
        }
        if (ok) return row;
    }
    return std::nullopt;
}

KeyboardLayout parse_keyboard_layout(const std::vector<std::string>& rows) {
    KeyboardLayout layout;
    std::size_t index = 0;
    while (auto row = parse_layout_row(rows, index)) layout.rows.push_back(std::move(*row));
    return layout;
}

}  // namespace quill::config
