#pragma once
// The reader of a whole configuration, one TOML document in, the configuration or the reading
// error out; load_config calls it. The records and enumerations within are read by the record
// reader (record_reader.hpp) from the key lists in records.cpp.

#include <expected>

#include "config/config.hpp"
#include "config/record_reader.hpp"

namespace quill::config {

std::expected<Config, LoadError> read_config(detail::Reader& r, const toml::node& n);

}  // namespace quill::config
