/*
 * Resolves the per-user configuration folder: absolute_env accepts only absolute variable values,
 * xdg_base_dir falls back to a folder under HOME, and app_config_dir appends the app id.
 */
#include "platform/app_config_dir.hpp"

#include <cstdlib>

namespace quill::platform {

std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path p(value);
    // Relative values are refused, so the folder never depends on the working directory.
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

std::optional<std::filesystem::path> xdg_base_dir(const char* variable, const std::filesystem::path& under_home) {
    if (auto base = absolute_env(variable)) return base;
    if (auto home = absolute_env("HOME")) return *home / under_home;
    return std::nullopt;
}

std::optional<std::filesystem::path> app_config_dir(std::string_view app_id) {
    auto base = xdg_base_dir("XDG_CONFIG_HOME", ".config");
    if (!base) return std::nullopt;
    return *base / std::filesystem::path(std::string(app_id));
}

}  // namespace quill::platform
