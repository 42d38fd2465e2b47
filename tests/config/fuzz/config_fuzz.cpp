// libFuzzer target: any text read as a configuration either loads or fails with an error whose
// byte range lies inside the text, and whose diagnostic names the message and, for a range on
// a line, repeats that line with a caret line under it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto config = quill::config::load_config(text);
    if (config) return 0;
    auto error = config.error();
    if (error.message.empty()) std::abort();
    if (error.begin > error.end || error.end > text.size()) std::abort();
    error.text = std::string(text);
    const std::string diagnostic = error.diagnostic();
    if (!diagnostic.starts_with(error.message)) std::abort();
    if (!text.empty() && diagnostic.find('^') == std::string::npos) std::abort();
    return 0;
}
