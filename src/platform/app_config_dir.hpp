#pragma once
// The user's base folders as the XDG rules name them, and the application's configuration
// folder in them: the per-user folder where it keeps its state between runs (remembered login,
// window size, passwords, known hosts).

#include <filesystem>
#include <optional>
#include <string_view>

namespace quill::platform {

// The value of environment variable `name` when it is an absolute path; nothing otherwise.
std::optional<std::filesystem::path> absolute_env(const char* name);

// The base folder the environment variable `variable` names when it is an absolute path, else
// `under_home` in $HOME ("XDG_CONFIG_HOME" and ".config", say). Nothing when neither is set to
// an absolute path.
std::optional<std::filesystem::path> xdg_base_dir(const char* variable, const std::filesystem::path& under_home);

// $XDG_CONFIG_HOME, else $HOME/.config, joined with `app_id`. Nothing when neither is set to an
// absolute path: the program then keeps nothing on disk.
std::optional<std::filesystem::path> app_config_dir(std::string_view app_id);

}  // namespace quill::platform
