#include "session/server_address.hpp"

#include <optional>

#include "text/utf8.hpp"

namespace quill::session {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

struct Decoded {
    char32_t code;
    std::size_t length;
};

// The character starting at `pos`, or nothing when the bytes there are not well-formed UTF-8
// (such bytes are never white space, so trimming simply stops at them).
std::optional<Decoded> decode_at(std::string_view text, std::size_t pos) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto step = text::decode_utf8(begin + pos, begin + text.size());
    if (step.kind != text::Utf8Step::Kind::Char) return std::nullopt;
    return Decoded{step.value, step.length};
}

// Start of the character that ends just before `end`, if well-formed.
std::optional<Decoded> decode_before(std::string_view text, std::size_t end) {
    std::size_t start = end;
    // A UTF-8 character has at most four bytes, so the search for its lead byte walks back at most
    // four. A longer continuation run counts as malformed, as does a lead byte whose character
    // does not end exactly at end.
    for (int back = 0; back < 4 && start > 0; ++back) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xc0) != 0x80) {
            auto decoded = decode_at(text, start);
            if (decoded && start + decoded->length == end) return decoded;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::uint16_t> read_port(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    // Checking after each digit keeps value bounded: "65535" passes, "65536" fails at its last
    // digit, "+22" gives 22 and "0080" gives 80.
    std::uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::expected<ServerAddress, std::string> with_port(std::string_view host, std::string_view port_text) {
    auto port = read_port(port_text);
    if (!port) return std::unexpected(std::string(port_text) + " isnt a port");
    return ServerAddress{std::string(host), *port};
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto decoded = decode_at(text, begin);
        if (!decoded || !is_white_space(decoded->code)) break;
        begin += decoded->length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        auto decoded = decode_before(text, end);
        if (!decoded || !is_white_space(decoded->code)) break;
        end -= decoded->length;
    }
    return text.substr(begin, end - begin);
}

std::expected<ServerAddress, std::string> parse_server(std::string_view text, std::uint16_t default_port) {
    std::string_view rest = trim_unicode_space(text);
    if (rest.starts_with("ssh://")) rest.remove_prefix(6);
    if (rest.empty()) return std::unexpected(std::string("server is empty"));

    if (rest.front() == '[') {
        std::size_t close = rest.find(']', 1);
        if (close == std::string_view::npos) {
            return std::unexpected(std::string("missing ] in server"));
        }
        std::string_view host = rest.substr(1, close - 1);
        std::string_view after = rest.substr(close + 1);
        // A bracketed host without a port takes the default; "[::1]:2222" gives host ::1 and port
        // 2222, with the brackets removed.
        if (after.empty()) return ServerAddress{std::string(host), default_port};
        if (after.front() == ':') return with_port(host, after.substr(1));
        return std::unexpected("junk after ] in " + std::string(rest));
    }

    std::size_t last = rest.rfind(':');
    if (last == std::string_view::npos) return ServerAddress{std::string(rest), default_port};
    // Without brackets, more than one colon is taken as a bare IPv6 host with the default port, so
    // "fe80::1" stays whole.
    if (rest.find(':') != last) return ServerAddress{std::string(rest), default_port};
    // Exactly one colon splits host from port: "host:22" gives port 22, while "host:" fails
    // because the port text is empty.
    return with_port(rest.substr(0, last), rest.substr(last + 1));
}

}  // namespace quill::session
