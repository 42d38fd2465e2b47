#pragma once
// The window's first inner size: the size saved in "window.toml" when it may be used, else one
// computed from the terminal's grid and font size.

#include <filesystem>
#include <optional>

#include "config/config.hpp"
#include "shell/host/window_geometry.hpp"

namespace quill::shell {

// The size kept in `dir`/"window.toml": both `width` and `height`, finite and at least 1.
// Anything else (no file, bad TOML, a missing key, a bad value) gives nothing, silently.
std::optional<InnerSize> read_saved_window_size(const std::filesystem::path& dir);

// (cols or 120) x font x 0.61 + 20 by (rows or 35) x font x 1.29 + 20, in 32-bit floats.
InnerSize computed_inner_size(const config::Terminal& terminal);

// The saved size is only looked at outside kiosk mode and when the grid size is not configured.
InnerSize first_inner_size(const config::Config& config, bool kiosk,
                           const std::optional<std::filesystem::path>& data_dir);

}  // namespace quill::shell
