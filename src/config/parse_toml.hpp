#pragma once
// The one place a TOML text is read: toml++ reports a broken document by exception, which stops
// here and becomes a value.

#include <expected>
#include <string_view>

#include <toml++/toml.h>

namespace quill::config {

// The document, or the reader's error (its description and where in the text it lies). A key
// given twice is an error too.
std::expected<toml::table, toml::parse_error> parse_toml(std::string_view text);

}  // namespace quill::config
