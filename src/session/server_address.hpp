#pragma once
// The server text of the login form ("host", "host:port", "[v6]:port", "ssh://host", ...)
// turned into a host and a TCP port. The error texts are shown to the user.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quill::session {

struct ServerAddress {
    std::string host;
    std::uint16_t port = 0;

    bool operator==(const ServerAddress&) const = default;
};

// `text` is UTF-8; `default_port` is used when the text names no port.
std::expected<ServerAddress, std::string> parse_server(std::string_view text, std::uint16_t default_port);

// `text` without leading and trailing characters of the Unicode White_Space property.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace quill::session
