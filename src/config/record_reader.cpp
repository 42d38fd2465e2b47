/*
 * Implements the non-template half of the record reader: scalar, string-list and enumeration
 * readers, plus the Reader that turns toml++ line and column positions into byte offsets and
 * stamps every LoadError with the current key path. Each read_value checks the node's kind, fills
 * its out parameter and returns no fault, or returns a LoadError whose byte range covers the
 * offending node. The list reader pushes an "[i]" element onto r.path around each item so errors
 * name it, for example keyboard[2]. Wrong-kind messages are built from unexpected() and one_of(),
 * so they share one wording.
 */
#include "config/record_reader.hpp"

#include <charconv>
#include <limits>

#include "text/quoted.hpp"

namespace quill::config::detail {

// line_starts_[k] is the byte where line k+1 begins; "a\nbc" gives {0, 2}. The text is only
// viewed, so it must outlive the Reader.
Reader::Reader(std::string_view text) : text_(text) {
    line_starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') line_starts_.push_back(i + 1);
    }
}

// The reader counts columns in characters; walk the line to find the byte.
std::size_t Reader::offset(const toml::source_position& pos) const {
    // toml++ counts lines and columns from 1; a zero line, or one past the recorded lines, maps to
    // the end of the text.
    if (pos.line == 0 || pos.line > line_starts_.size()) return text_.size();
    std::size_t at = line_starts_[pos.line - 1];
    // Each step skips one lead byte and its 10xxxxxx continuation bytes, so line "é=1" at column 2
    // lands on byte 2. A newline or the end of the text stops the walk, so a column past the line
    // clamps there.
    for (std::size_t col = 1; col < pos.column && at < text_.size() && text_[at] != '\n'; ++col) {
        ++at;
        while (at < text_.size() && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
}

// The path is copied as it is now, so callers push the failing key before calling. The text is not
// filled in here; load_config adds it.
LoadError Reader::error(std::string message, const toml::source_region& where) const {
    LoadError e;
    e.message = std::move(message);
    e.path = path;
    e.begin = offset(where.begin);
    // Clamping keeps begin <= end, so diagnostic() never sees a reversed range.
    e.end = std::max(e.begin, offset(where.end));
    return e;
}

// Each word is wrapped in backticks; three or more words are joined with commas and no "or".
std::string one_of(const std::vector<std::string_view>& words) {
    auto quoted = [](std::string_view w) { return "`" + std::string(w) + "`"; };
    if (words.empty()) return "nothing";
    if (words.size() == 1) return quoted(words[0]);
    if (words.size() == 2) return quoted(words[0]) + " or " + quoted(words[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += ", ";
        out += quoted(words[i]);
    }
    return out;
}

namespace {

// to_chars gives the shortest form that reads back the same value. A whole number like 3 prints as
// "3", so ".0" is appended to give "3.0"; "1e20" already has an e and is left alone.
std::string float_text(double v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string out(buf, res.ptr);
    if (out.find_first_of(".eEn") == std::string::npos) out += ".0";  // "nan"/"inf" have an n
    return out;
}

std::string integer_text(std::int64_t v) { return "integer `" + std::to_string(v) + "`"; }

// Type names as the enumeration rule's "expected table, found {}" prints them.
std::string kind_name(const toml::node& n) {
    switch (n.type()) {
        case toml::node_type::string: return "string";
        case toml::node_type::integer: return "integer";
        case toml::node_type::floating_point: return "float";
        case toml::node_type::boolean: return "boolean";
        case toml::node_type::date:
        case toml::node_type::time:
        case toml::node_type::date_time: return "datetime";
        case toml::node_type::array: return "array";
        default: return "table";
    }
}

Fault wrong_type(Reader& r, const toml::node& n, std::string_view expected) {
    return r.error("invalid type: " + unexpected(n) + ", expected " + std::string(expected), n.source());
}

// TOML integers are signed 64-bit. A non-integer gives "invalid type", while a negative or
// too-large integer gives "invalid value". For example, port = 70000 with max 65535 reads "invalid
// value: integer `70000`, expected u16".
Fault read_unsigned(Reader& r, const toml::node& n, std::uint64_t max, std::string_view desc, std::uint64_t& out) {
    const auto* v = n.as_integer();
    if (v == nullptr) return wrong_type(r, n, desc);
    std::int64_t i = v->get();
    if (i < 0 || static_cast<std::uint64_t>(i) > max) {
        return r.error("invalid value: " + integer_text(i) + ", expected " + std::string(desc), n.source());
    }
    out = static_cast<std::uint64_t>(i);
    return std::nullopt;
}

}  // namespace

// Strings are quoted by text::toml_quoted, and number kinds show their value. Every kind not
// listed, tables included, falls to "map".
std::string unexpected(const toml::node& n) {
    switch (n.type()) {
        case toml::node_type::string: return "string " + text::toml_quoted(n.as_string()->get());
        case toml::node_type::integer: return integer_text(n.as_integer()->get());
        case toml::node_type::floating_point:
            return "floating point `" + float_text(n.as_floating_point()->get()) + "`";
        case toml::node_type::boolean:
            return std::string("boolean `") + (n.as_boolean()->get() ? "true" : "false") + "`";
        case toml::node_type::array: return "sequence";
        case toml::node_type::date:
        case toml::node_type::time:
        case toml::node_type::date_time: return "datetime";
        default: return "map";
    }
}

Fault read_value(Reader& r, const toml::node& n, std::string& out) {
    const auto* s = n.as_string();
    if (s == nullptr) return wrong_type(r, n, "a string");
    out = s->get();
    return std::nullopt;
}

Fault read_value(Reader& r, const toml::node& n, bool& out) {
    const auto* b = n.as_boolean();
    if (b == nullptr) return wrong_type(r, n, "a boolean");
    out = b->get();
    return std::nullopt;
}

Fault read_value(Reader& r, const toml::node& n, std::uint16_t& out) {
    std::uint64_t v = 0;
    if (auto fault = read_unsigned(r, n, 65535, "u16", v)) return fault;
    out = static_cast<std::uint16_t>(v);
    return std::nullopt;
}

// The cap is the largest value a TOML integer can hold, so in practice only negative values fail
// here.
Fault read_value(Reader& r, const toml::node& n, std::uint64_t& out) {
    return read_unsigned(r, n, std::numeric_limits<std::int64_t>::max(), "u64", out);
}

Fault read_value(Reader& r, const toml::node& n, UsizeRef out) {
    std::uint64_t v = 0;
    if (auto fault = read_unsigned(r, n, std::numeric_limits<std::int64_t>::max(), "usize", v)) return fault;
    out.value = static_cast<std::size_t>(v);
    return std::nullopt;
}

// Integers are accepted too and converted, so font_size = 12 works like 12.0. Integers beyond
// float's exact range round to the nearest float.
Fault read_value(Reader& r, const toml::node& n, float& out) {
    if (const auto* f = n.as_floating_point()) {
        out = static_cast<float>(f->get());
        return std::nullopt;
    }
    if (const auto* i = n.as_integer()) {
        out = static_cast<float>(i->get());
        return std::nullopt;
    }
    return wrong_type(r, n, "f32");
}

// Items are collected locally and moved into out only after all of them have been read, so a
// failing element leaves out unchanged.
Fault read_value(Reader& r, const toml::node& n, std::vector<std::string>& out) {
    const auto* array = n.as_array();
    if (array == nullptr) return wrong_type(r, n, "a sequence");
    std::vector<std::string> items;
    items.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
        r.path.push_back("[" + std::to_string(i) + "]");
        std::string item;
        Fault fault = read_value(r, (*array)[i], item);
        r.path.pop_back();
        if (fault) return fault;
        items.push_back(std::move(item));
    }
    out = std::move(items);
    return std::nullopt;
}

// Accepts a bare string naming a word, or a one-entry table whose key is the word and whose value
// is an empty table or an empty array, such as on_exit = { login = {} }. An unknown word's error
// points at that key rather than at the whole table.
Fault read_enum_index(Reader& r, const toml::node& n, const std::vector<std::string_view>& words, std::size_t& out) {
    auto pick = [&](std::string_view word, const toml::source_region& where) -> Fault {
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (words[i] == word) {
                out = i;
                return std::nullopt;
            }
        }
        return r.error("unknown variant `" + std::string(word) + "`, expected " + one_of(words), where);
    };
    if (const auto* s = n.as_string()) return pick(s->get(), n.source());
    if (const auto* table = n.as_table()) {
        if (table->empty()) return r.error("wanted exactly 1 element, found 0 elements", n.source());
        if (table->size() > 1) return r.error("wanted exactly 1 element, more than 1 element", n.source());
        auto entry = *table->begin();
        const toml::key& key = entry.first;
        const toml::node& value = entry.second;
        if (auto fault = pick(key.str(), key.source())) return fault;
        if (const auto* inner = value.as_table()) {
            if (!inner->empty()) return r.error("expected empty table", value.source());
        } else if (const auto* list = value.as_array()) {
            if (!list->empty()) return r.error("expected empty array", value.source());
        } else {
            return r.error("expected table, found " + kind_name(value), value.source());
        }
        return std::nullopt;
    }
    return r.error("wanted string or table", n.source());
}

}  // namespace quill::config::detail
