#pragma once
// Our reader and appender of the OpenSSH known-hosts file: plain and "|1|" hashed host entries,
// bracketed "[host]:port" names for ports other than 22, comment lines not counted.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Looks `host` up in file content already read. Fails when the text is not UTF-8 or a line that
// names the host carries a key that cannot be decoded.
KnownHostsLookup lookup_known_hosts_text(std::string_view content, std::string_view host,
                                         std::uint16_t port);

// Looks `host` up in the file at `path`, never waiting on it. A file that cannot be opened has
// no entries; one that opens but is not a regular file (a named pipe, a device, a folder) or
// cannot be read fails with the reason's text.
KnownHostsLookup lookup_known_hosts(const std::filesystem::path& path, std::string_view host,
                                    std::uint16_t port);

// The key of the first entry on `line`, nothing when the lookup failed or no entry has it.
const PublicKey* find_known_key_on_line(const KnownHostsLookup& lookup, std::size_t line);

// The line that records `key` for the host, ending in a line feed and beginning with one when
// `leading_line_feed`; nothing when the key cannot be rendered.
std::optional<std::string> known_hosts_line(std::string_view host, std::uint16_t port,
                                            const PublicKey& key, bool leading_line_feed);

// Appends the host's line to the file, making the folders (readable by the user only) and the
// file (readable and writable by the user only) as needed; only a regular file is appended to.
// Failures are returned for tests and logs; the key check ignores them.
std::expected<void, std::string> learn_known_host(const std::filesystem::path& path,
                                                  std::string_view host, std::uint16_t port,
                                                  const PublicKey& key);

}  // namespace quill::session::ssh
