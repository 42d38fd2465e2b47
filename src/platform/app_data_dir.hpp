#pragma once
// The per-user folder where an application keeps its state between runs (remembered login,
// window size, passwords, known hosts): the user's configuration folder joined with the app id.

#include <filesystem>
#include <optional>
#include <string_view>

namespace quill::platform {

// The value of environment variable `name` when it is an absolute path; nothing otherwise.
std::optional<std::filesystem::path> absolute_env(const char* name);

// $XDG_CONFIG_HOME, else $HOME/.config, joined with `app_id`. Nothing when neither is set to an
// absolute path: the program then keeps nothing on disk.
std::optional<std::filesystem::path> app_data_dir(std::string_view app_id);

}  // namespace quill::platform
