#include "config/load_error.hpp"

#include <algorithm>

namespace quill::config {

std::string LoadError::path_text() const {
    std::string out;
    for (const auto& key : path) {
        if (!key.empty() && key.front() == '[') {
            out += key;
        } else {
            if (!out.empty()) out += '.';
            out += key;
        }
    }
    return out;
}

namespace {

// Columns are counted in characters, so a caret lines up under text with non-ASCII letters.
std::size_t char_count(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Blanks that line up under `prefix` on a terminal: one per character, a tab where it has a tab
// (which moves to the same tab stop both times).
std::string padding_under(std::string_view prefix) {
    std::string out;
    for (const char c : prefix) {
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
        out += c == '\t' ? '\t' : ' ';
    }
    return out;
}

}  // namespace

std::string LoadError::diagnostic() const {
    std::string out = message;
    if (!path.empty()) out += "\n  in `" + path_text() + "`";
    if (text.empty() || begin > text.size()) return out;

    std::size_t newline = begin == 0 ? std::string::npos : text.rfind('\n', begin - 1);
    std::size_t line_start = newline == std::string::npos ? 0 : newline + 1;
    std::size_t line_end = text.find('\n', begin);
    if (line_end == std::string::npos) line_end = text.size();
    std::size_t line_no = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + line_start, '\n'));

    std::string number = std::to_string(line_no);
    std::string gutter(number.size(), ' ');
    std::string_view line(text.data() + line_start, line_end - line_start);
    const std::string padding = padding_under(std::string_view(text.data() + line_start, begin - line_start));
    std::size_t stop = std::min(end, line_end);
    // At least one caret, also under bytes that are not UTF-8 (they count as no character).
    const std::size_t carets =
        std::max<std::size_t>(1, stop > begin ? char_count(std::string_view(text.data() + begin, stop - begin)) : 1);

    out += "\n" + gutter + " |\n" + number + " | " + std::string(line) + "\n" + gutter + " | " + padding +
           std::string(carets, '^');
    return out;
}

}  // namespace quill::config
