#pragma once
// Where the on-screen keyboard draws the keys of the default layout, worked out as it lays them
// out, for the window tests that tap them: a panel as wide as the window with the toolkit's
// padding of 8 each side, rows of 46 points 4 apart, the last one `last_row_bottom` down.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

#include "config/keyboard.hpp"
#include "shell/ui/keyboard_panel.hpp"

namespace quill::test {

struct KeyboardGeometry {
    float window_width = 0;
    float last_row_bottom = 0;

    static const config::KeyboardLayout& layout() {
        static const config::KeyboardLayout rows = config::parse_keyboard_layout(config::default_keyboard_rows());
        return rows;
    }

    // The centre of the key at `index` of `row`.
    std::pair<int, int> centre(std::size_t row, std::size_t index) const {
        const float avail = window_width - 16;
        std::size_t max_keys = 1;
        float max_units = 1;
        for (const auto& r : layout().rows) {
            float units = 0;
            for (const auto& k : r) units += shell::key_units(k);
            max_keys = std::max(max_keys, r.size());
            max_units = std::max(max_units, units);
        }
        const float unit = shell::unit_width(avail, max_keys, max_units);
        const auto& keys = layout().rows.at(row);
        float row_width = 4.0f * static_cast<float>(keys.size());
        for (const auto& k : keys) row_width += shell::key_units(k) * unit;
        float x = 8 + shell::leading_space(avail, row_width);
        for (std::size_t i = 0; i < index; ++i) x += shell::key_units(keys[i]) * unit + 4;
        x += shell::key_units(keys[index]) * unit / 2;
        const float y = last_row_bottom - static_cast<float>(layout().rows.size() - 1 - row) * 50 - 23;
        return {static_cast<int>(x), static_cast<int>(y)};
    }

    // The centre of the key with this text: a character, or a special key's name.
    std::pair<int, int> centre(std::string_view text) const {
        const auto& rows = layout().rows;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (std::size_t i = 0; i < rows[r].size(); ++i) {
                const auto& k = rows[r][i];
                const bool special = k.kind == config::KeyToken::Kind::Special;
                if ((special ? config::special_key_name(k.special) : std::string_view(k.text)) == text) {
                    return centre(r, i);
                }
            }
        }
        ADD_FAILURE() << "no key " << text;
        return {0, 0};
    }
};

}  // namespace quill::test
