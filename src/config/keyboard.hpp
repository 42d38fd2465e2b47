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
#include <utility>
#include <vector>

namespace quill::config {

// The keys a layout names in braces; the names below are spelled in this order.
// clang-format off
enum class SpecialKey : std::uint8_t {
    Esc, Tab, Bksp, Enter, Shift, Ctrl, Space, Up, Down, Left, Right, Home, End, PgUp, PgDn, Del, Ins,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};
// clang-format on

inline constexpr std::array<std::string_view, 29> special_key_names = {
    "esc",   "tab",  "bksp", "enter", "shift", "ctrl", "space", "up",  "down", "left",
    "right", "home", "end",  "pgup",  "pgdn",  "del",  "ins",   "f1",  "f2",   "f3",
    "f4",    "f5",   "f6",   "f7",    "f8",    "f9",   "f10",   "f11", "f12"};
static_assert(special_key_names.size() == static_cast<std::size_t>(SpecialKey::F12) + 1);

// The name a layout writes the key with, without its braces.
constexpr std::string_view special_key_name(SpecialKey key) { return special_key_names[static_cast<std::size_t>(key)]; }

struct KeyToken {
    enum class Kind : std::uint8_t { Literal, Special };
    Kind kind = Kind::Literal;
    // Literal: the token exactly as written; empty for a special key.
    std::string text;
    // Special: which key.
    SpecialKey special = SpecialKey::Esc;

    static KeyToken literal(std::string t) { return {Kind::Literal, std::move(t), SpecialKey::Esc}; }
    static KeyToken special_key(SpecialKey key) { return {Kind::Special, {}, key}; }
    bool operator==(const KeyToken&) const = default;
};

using KeyboardRow = std::vector<KeyToken>;

// Rows top first, keys leftmost first. A row may be empty.
struct KeyboardLayout {
    std::vector<KeyboardRow> rows;
};

// The next token of `row` from byte `pos` on (advancing it), nothing at the end of the row, or
// "unknown key {}, known ones: {}" for a braced name that is not a special key.
std::expected<std::optional<KeyToken>, std::string> next_key_token(std::string_view row, std::size_t& pos);

// The next row text from `rows[index]` on that parses (advancing `index` past it); rows that do
// not parse are skipped. Nothing once the rows are used up.
std::optional<KeyboardRow> parse_layout_row(const std::vector<std::string>& rows, std::size_t& index);

// One layer's rows; rows that break the grammar are left out, without a message.
KeyboardLayout parse_keyboard_layout(const std::vector<std::string>& rows);

}  // namespace quill::config
