// libFuzzer target: the known-hosts reader and line finder on any file content and host. The
// entries come in line order, each found again on its line; and a line written for a found key
// reads back as that key.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "session/ssh/known_hosts.hpp"

using namespace quill::session::ssh;

namespace {

// A host that a written line can hold as it is: printable, no blank or comma, not a comment,
// not a hashed entry.
bool plain_host(std::string_view host) {
    if (host.empty() || host.front() == '#' || host.starts_with("|1|")) return false;
    for (const char c : host) {
        if (c <= ' ' || c == ',' || c == 0x7f || (static_cast<unsigned char>(c) & 0x80) != 0) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Two bytes of port, then the host up to the first NUL byte, then the file's content.
    if (size < 2) return 0;
    const auto port = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
    std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const auto nul = rest.find('\0');
    if (nul == std::string_view::npos) return 0;
    const std::string_view host = rest.substr(0, nul);
    const std::string_view content = rest.substr(nul + 1);

    const auto lookup = lookup_known_hosts_text(content, host, port);
    if (!lookup) {
        if (lookup.error().empty()) std::abort();
        if (find_known_key_on_line(lookup, 1) != nullptr) std::abort();
        return 0;
    }
    std::size_t previous = 0;
    for (const auto& entry : *lookup) {
        if (entry.line <= previous || entry.key.empty()) std::abort();
        previous = entry.line;
        if (find_known_key_on_line(lookup, entry.line) != &entry.key) std::abort();
        if (!plain_host(host)) continue;
        const auto line = known_hosts_line(host, port, entry.key, true);
        if (!line) continue;
        const auto reread = lookup_known_hosts_text(*line, host, port);
        if (!reread || reread->size() != 1 || reread->front().line != 2) std::abort();
        if (!reread->front().key.same_key(entry.key)) std::abort();
    }
    return 0;
}
