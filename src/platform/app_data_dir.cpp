/*
 * Resolves the same folder as app_config_dir, $XDG_CONFIG_HOME else $HOME/.config joined with the
 * app id, with the fallback written out inline.
 */
#include "platform/app_data_dir.hpp"

#include <cstdlib>

namespace quill::platform {

std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // Unset and empty both count as absent, so the caller moves on to HOME.
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path p(value);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

std::optional<std::filesystem::path> app_data_dir(std::string_view app_id) {
    std::optional<std::filesystem::path> base = absolute_env("XDG_CONFIG_HOME");
    if (!base) {
        if (auto home = absolute_env("HOME")) base = *home / ".config";
    }
    if (!base) return std::nullopt;
    return *base / std::filesystem::path(std::string(app_id));
}

}  // namespace quill::platform
