#pragma once
// Text as a TOML basic string, quotes included: the form the per-user files are written in,
// and the one every message and diagnostic uses to show a text with its exact bytes.

#include <string>
#include <string_view>

namespace quill::text {

// Escapes the quote, the backslash and every control character (short forms where TOML has
// them, else \uXXXX); everything else, UTF-8 included, stays as it is. Also serves as a quoted
// TOML key.
std::string toml_quoted(std::string_view text);

}  // namespace quill::text
