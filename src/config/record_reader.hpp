#pragma once
// The strict record reader shared by every configuration record.
//
// A record describes itself once (RecordTraits: its description, and its keys in order with the
// member each one fills); the same description gives the key list of error messages, the table
// form (keys visited in ascending byte order, first fault ends the load) and the positional array
// form. Defaults are the members' initial values, so completing a record only has to check the
// required keys.

#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "config/load_error.hpp"

namespace quill::config::detail {

enum class Need : std::uint8_t { Default, Required };

// A failure, or nothing when the value was read.
using Fault = std::optional<LoadError>;

// Where values are read from: turns source positions into byte ranges and keeps the key path.
class Reader {
public:
    explicit Reader(std::string_view text);

    LoadError error(std::string message, const toml::source_region& where) const;
    std::size_t offset(const toml::source_position& pos) const;

    // Keys from the root to the value being read.
    std::vector<std::string> path;

private:
    std::string_view text_;
    std::vector<std::size_t> line_starts_;
};

// "`a`", "`a` or `b`", or "one of `a`, `b`, `c`".
std::string one_of(const std::vector<std::string_view>& words);
// What a value of the wrong kind was, e.g. `string "22"`, "integer `5`", "sequence", "map".
std::string unexpected(const toml::node& node);

template <class R> struct RecordTraits;  // specialised per record: name, fields(record, visitor)

template <class E> struct EnumTraits;  // specialised per enumeration: words, in the order of their values

template <class T>
concept Record = requires { RecordTraits<T>::name; };

template <class T>
concept Enumeration = requires { EnumTraits<T>::words; };

// keepalive_max is a platform word, which is the same C++ type as u64 here but is described
// apart in messages.
struct UsizeRef {
    std::size_t& value;
};
inline UsizeRef as_usize(std::size_t& v) { return {v}; }

Fault read_value(Reader& r, const toml::node& n, std::string& out);
Fault read_value(Reader& r, const toml::node& n, bool& out);
Fault read_value(Reader& r, const toml::node& n, std::uint16_t& out);
Fault read_value(Reader& r, const toml::node& n, std::uint64_t& out);
Fault read_value(Reader& r, const toml::node& n, UsizeRef out);
Fault read_value(Reader& r, const toml::node& n, float& out);
Fault read_value(Reader& r, const toml::node& n, std::vector<std::string>& out);
// The enumeration rule, given the words; `out` is the chosen word's index.
Fault read_enum_index(Reader& r, const toml::node& n, const std::vector<std::string_view>& words, std::size_t& out);

template <Enumeration E> Fault read_value(Reader& r, const toml::node& n, E& out) {
    std::vector<std::string_view> words(EnumTraits<E>::words.begin(), EnumTraits<E>::words.end());
    std::size_t index = 0;
    if (auto fault = read_enum_index(r, n, words, index)) return fault;
    out = static_cast<E>(index);
    return std::nullopt;
}

template <Record R> Fault read_value(Reader& r, const toml::node& n, R& out);

template <class T> Fault read_value(Reader& r, const toml::node& n, std::optional<T>& out) {
    T value{};
    if (auto fault = read_value(r, n, value)) return fault;
    out = std::move(value);
    return std::nullopt;
}

template <class R> std::vector<std::pair<std::string_view, Need>> record_keys() {
    std::vector<std::pair<std::string_view, Need>> keys;
    R scratch{};
    RecordTraits<R>::fields(
        scratch, [&](std::string_view key, auto&&, Need need = Need::Default) { keys.emplace_back(key, need); });
    return keys;
}

// Reads the value of the key at `index` of the record's key list into its member.
template <class R> Fault read_field(Reader& r, const toml::node& n, R& out, std::size_t index) {
    Fault fault;
    std::size_t at = 0;
    RecordTraits<R>::fields(out, [&](std::string_view, auto&& member, Need = Need::Default) {
        if (at++ == index) fault = read_value(r, n, member);
    });
    return fault;
}

template <Record R> Fault read_value(Reader& r, const toml::node& n, R& out) {
    const auto keys = record_keys<R>();
    std::vector<std::string_view> names;
    for (const auto& k : keys) names.push_back(k.first);

    if (const auto* table = n.as_table()) {
        std::vector<std::pair<const toml::key*, const toml::node*>> entries;
        for (auto&& [k, v] : *table) entries.emplace_back(&k, &v);
        // Byte order of the names, whatever order they were written in.
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.first->str() < b.first->str(); });
        std::vector<bool> seen(keys.size(), false);
        for (const auto& [key_node, value] : entries) {
            std::string_view key = key_node->str();
            std::size_t index = 0;
            while (index < names.size() && names[index] != key) ++index;
            if (index == names.size()) {
                r.path.emplace_back(key);
                LoadError e =
                    r.error("unknown field `" + std::string(key) + "`, expected " + one_of(names), key_node->source());
                r.path.pop_back();
                return e;
            }
            if (seen[index]) {
                r.path.emplace_back(key);
                LoadError e = r.error("duplicate field `" + std::string(key) + "`", key_node->source());
                r.path.pop_back();
                return e;
            }
            r.path.emplace_back(key);
            Fault fault = read_field(r, *value, out, index);
            r.path.pop_back();
            if (fault) return fault;
            seen[index] = true;
        }
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (!seen[i] && keys[i].second == Need::Required) {
                return r.error("missing field `" + std::string(keys[i].first) + "`", n.source());
            }
        }
        return std::nullopt;
    }

    if (const auto* array = n.as_array()) {
        std::size_t count = std::min(array->size(), keys.size());
        for (std::size_t i = 0; i < count; ++i) {
            r.path.emplace_back(keys[i].first);
            Fault fault = read_field(r, (*array)[i], out, i);
            r.path.pop_back();
            if (fault) return fault;
        }
        for (std::size_t i = count; i < keys.size(); ++i) {
            if (keys[i].second == Need::Required) {
                return r.error("invalid length " + std::to_string(array->size()) + ", expected " +
                                   std::string(RecordTraits<R>::name) + " with " + std::to_string(keys.size()) +
                                   (keys.size() == 1 ? " element" : " elements"),
                               n.source());
            }
        }
        return std::nullopt;
    }

    return r.error("invalid type: " + unexpected(n) + ", expected " + std::string(RecordTraits<R>::name), n.source());
}

}  // namespace quill::config::detail
