#pragma once
// The row grammar of the on-screen keyboard: keys separated by blanks, each either a literal text
// it types or a special key named in braces ("{esc}", "{shift}" ...).

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::config {

struct KeyToken {
    enum class Kind : std::uint8_t { Literal, Special };
    Kind kind = Kind::Literal;
    // Literal: the token exactly as written. Special: the key's name without its braces.
    std::string text;

    static KeyToken literal(std::string t) { return {Kind::Literal, std::move(t)}; }
    static KeyToken special(std::string name) { return {Kind::Special, std::move(name)}; }
    bool operator==(const KeyToken&) const = default;
};

using KeyboardRow = std::vector<KeyToken>;

// Rows top first, keys leftmost first. A row may be empty.
struct KeyboardLayout {
    std::vector<KeyboardRow> rows;
};

inline constexpr std::array<std::string_view, 29> special_key_names = {
    "esc",   "tab",  "bksp", "enter", "shift", "ctrl", "space", "up",  "down", "left",
    "right", "home", "end",  "pgup",  "pgdn",  "del",  "ins",   "f1",  "f2",   "f3",
    "f4",    "f5",   "f6",   "f7",    "f8",    "f9",   "f10",   "f11", "f12"};

// The next token of `row` from byte `pos` on (advancing it), nothing at the end of the row, or
// "unknown key {}, known ones: {}" for a braced name that is not a special key.
std::expected<std::optional<KeyToken>, std::string> next_key_token(std::string_view row, std::size_t& pos);

// The next row text from `rows[index]` on that parses (advancing `index` past it); rows that do
// not parse are skipped. Nothing once the rows are used up.
std::optional<KeyboardRow> parse_layout_row(const std::vector<std::string>& rows, std::size_t& index);

// One layer's rows; rows that break the grammar are left out, without a message.
KeyboardLayout parse_keyboard_layout(const std::vector<std::string>& rows);

}  // namespace quill::config
