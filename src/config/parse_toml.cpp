/*
 * Wraps toml::parse so a broken document comes back as an unexpected value instead of an
 * exception.
 */
#include "config/parse_toml.hpp"

namespace quill::config {

std::expected<toml::table, toml::parse_error> parse_toml(std::string_view text) {
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& error) {
        return std::unexpected(error);
    }
}

}  // namespace quill::config
