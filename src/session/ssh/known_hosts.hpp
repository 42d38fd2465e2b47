#pragma once
// Our reader, appender and rewriter of the OpenSSH known-hosts file: plain and "|1|" hashed host entries,
// bracketed "[host]:port" names for ports other than 22, comment lines not counted.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line_reader.hpp"
#include "session/ssh/public_key.hpp"

namespace quill::session::ssh {

// One line of the file that names the host: its number (comment lines not counted) and key.
struct KnownHostEntry {
    std::size_t line = 0;
    PublicKey key;
};

// The entries for one host in line order, or the text of the read error.
using KnownHostsLookup = std::expected<std::vector<KnownHostEntry>, std::string>;

// The name a host is filed under: the host itself for port 22, else "[host]:port".
std::string known_hosts_name(std::string_view host, std::uint16_t port);

// Whether one comma-separated host field names `name` (plain entries byte for byte, "|1|"
// entries by their salted HMAC-SHA1).
bool host_field_matches(std::string_view field, std::string_view name);

// How much of a known-hosts file is read. No real file comes near either limit: a line holds a
// host field and one key (the largest RSA key OpenSSH makes is under 3 KB of text), and 100,000
// such lines of 2048-bit RSA keys, hashed, take about 60 MB. They keep reading and rewriting the
// file to little memory and a lookup short enough for the handshake's time limit, whatever size
// the file claims.
inline constexpr platform::LineLimits known_hosts_limits{std::size_t{64} << 10, std::size_t{128} << 20};

// One line of a known-hosts file as the key check reads it.
struct KnownHostsLine {
    std::string_view text;         // with its line feed, when it has one
    std::size_t number = 0;        // in the key check's count, comment lines not counted; 0 for one
    std::optional<PublicKey> key;  // the line's key, only when the line names the host
};

// Called for every line in file order; it may take the key.
using KnownHostsVisitor = std::function<void(KnownHostsLine&)>;

// Reads file content already in memory line by line for `host`. Fails when the text is not
// UTF-8 or a line that names the host carries a key that cannot be decoded.
std::expected<void, std::string> scan_known_hosts_text(std::string_view content, std::string_view host,
                                                       std::uint16_t port, const KnownHostsVisitor& visit);

// Reads the file at `path` one line at a time within `known_hosts_limits`, never waiting on
// it. Fails as the text does, and also when nothing opened at the path (`opened` false), when
// what opened is not a regular file, is not the user's alone (open_private_file), cannot be
// read or breaks a limit.
std::expected<void, platform::FileError> scan_known_hosts(const std::filesystem::path& path, std::string_view host,
                                                          std::uint16_t port, const KnownHostsVisitor& visit);

// The host's entries in file content already read.
KnownHostsLookup lookup_known_hosts_text(std::string_view content, std::string_view host, std::uint16_t port);

// The host's entries in the file at `path`. A file that cannot be opened has no entries; every
// other failure of scan_known_hosts fails the lookup with the reason's text.
KnownHostsLookup lookup_known_hosts(const std::filesystem::path& path, std::string_view host, std::uint16_t port);

// The key of the first entry on `line`, nothing when the lookup failed or no entry has it.
const PublicKey* find_known_key_on_line(const KnownHostsLookup& lookup, std::size_t line);

// The line that records `key` for the host, ending in a line feed and beginning with one when
// `leading_line_feed`; nothing when the key cannot be rendered.
std::optional<std::string> known_hosts_line(std::string_view host, std::uint16_t port, const PublicKey& key,
                                            bool leading_line_feed);

// Appends the host's line to the file, making the folders (readable by the user only) and the
// file (readable and writable by the user only) as needed; only a regular file that is the
// user's alone is appended to. Failures are returned for tests and logs; the key check ignores
// them.
std::expected<void, std::string> learn_known_host(const std::filesystem::path& path, std::string_view host,
                                                  std::uint16_t port, const PublicKey& key);

// Makes `new_key` (OpenSSH public-key text) the host's recorded key: the host's lines of the
// key's algorithm go, every other line stays, and the key's line comes last as
// `learn_known_host` would append it. Lines end in a single line feed afterwards. The file is
// replaced whole (write_private_file), so it holds the old lines or the new ones whatever stops
// the program. The error is the text of what failed: the key, reading or looking up the file,
// or writing it.
std::expected<void, std::string> replace_known_host_key(const std::filesystem::path& path, std::string_view host,
                                                        std::uint16_t port, std::string_view new_key);

}  // namespace quill::session::ssh
