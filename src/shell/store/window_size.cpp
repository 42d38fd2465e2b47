/*
 * Picks the window's first inner size. The saved size is read from window.toml through
 * read_file_text and the TOML parser, and each value may be a float or an integer. The computed
 * size is derived from the terminal grid and the font size.
 */
#include "shell/store/window_size.hpp"

#include <toml++/toml.h>

#include <cmath>

#include "config/parse_toml.hpp"
#include "shell/store/user_files.hpp"

namespace quill::shell {

namespace {

std::optional<float> size_value(const toml::table& t, std::string_view key) {
    const toml::node* n = t.get(key);
    if (n == nullptr) return std::nullopt;
    float v = 0;
    if (const auto* f = n->as_floating_point()) {
        v = static_cast<float>(f->get());
    } else if (const auto* i = n->as_integer()) {
        v = static_cast<float>(i->get());
    } else {
        return std::nullopt;
    }
    // Rejects an infinite or NaN value and anything below 1, for example width = 0.
    if (!std::isfinite(v) || v < 1.0f) return std::nullopt;
    return v;
}

}  // namespace

std::optional<InnerSize> read_saved_window_size(const std::filesystem::path& dir) {
    // Read as the other per-user files are: a pipe or device at the path is never waited on or
    // read without end.
    const auto text = read_file_text(dir / window_size_file_name);
    if (!text) return std::nullopt;
    const auto t = config::parse_toml(*text);
    if (!t) return std::nullopt;
    auto w = size_value(*t, "width");
    auto h = size_value(*t, "height");
    // Both keys must be good; one bad value discards the other.
    if (!w || !h) return std::nullopt;
    return InnerSize{*w, *h};
}

InnerSize computed_inner_size(const config::Terminal& terminal) {
    const float cols = static_cast<float>(terminal.cols.value_or(120));
    const float rows = static_cast<float>(terminal.rows.value_or(35));
    // With the default 120 x 35 grid and font size 14: width = 1680 × 0.61 + 20 ≈ 1044.8, and
    // height = 490 × 1.29 + 20 ≈ 652.1.
    const float width = cols * terminal.font_size * 0.61f + 20.0f;
    const float height = rows * terminal.font_size * 1.29f + 20.0f;
    return {width, height};
}

InnerSize first_inner_size(const config::Config& config, bool kiosk,
                           const std::optional<std::filesystem::path>& data_dir) {
    // Configuring either cols or rows skips the saved size, and an unreadable saved size falls
    // through to the computed one.
    if (!kiosk && !config.terminal.cols && !config.terminal.rows && data_dir) {
        if (auto saved = read_saved_window_size(*data_dir)) return *saved;
    }
    return computed_inner_size(config.terminal);
}

}  // namespace quill::shell
