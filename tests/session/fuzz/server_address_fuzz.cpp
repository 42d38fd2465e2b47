// libFuzzer target: the server address grammar on any text. A host it reads comes out of the
// text unchanged, and written back in the bracketed form with its port it reads the same again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "session/server_address.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto default_port = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    const auto trimmed = quill::session::trim_unicode_space(text);
    if (quill::session::trim_unicode_space(trimmed) != trimmed) std::abort();

    const auto address = quill::session::parse_server(text, default_port);
    if (!address) {
        if (address.error().empty()) std::abort();
        return 0;
    }
    if (text.find(address->host) == std::string_view::npos) std::abort();
    if (address->host.find(']') == std::string::npos) {
        const std::string again = "[" + address->host + "]:" + std::to_string(address->port);
        const auto reread = quill::session::parse_server(again, static_cast<std::uint16_t>(default_port + 1));
        if (!reread || *reread != *address) std::abort();
    }
    return 0;
}
