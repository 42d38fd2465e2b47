#pragma once
// Drawing the kiosk's on-screen keyboard into the current toolkit area.

#include <string_view>
#include <vector>

#include "shell/ui/dialog.hpp"
#include "shell/ui/keyboard_state.hpp"
#include "shell/ui/menu_state.hpp"

struct ImFont;

namespace quill::shell {

class ShellController;

// Draws every row of the current layer, sized to the available width, and appends this
// frame's taps to `keys` (latch taps change the keyboard instead). The labels are drawn in
// `label_font` (the interface face at 18 points), or the current font when none is given.
void keyboard_panel(OnScreenKeyboard& keyboard, std::vector<OnScreenKey>& keys, ImFont* label_font = nullptr);

// A key's width in units of the keyboard's unit width.
float key_units(const config::KeyToken& key);

// What a key shows: its own text for a literal key, a fixed label for a special one.
std::string_view key_label(const config::KeyToken& key);

// The unit width for rows of at most `max_keys` keys and `max_units` units in `available`
// points, kept within 24 to 90 points.
float unit_width(float available, std::size_t max_keys, float max_units);

// Half of what `row_width` leaves of `available`, at least 0, on a 1/32-point grid.
float leading_space(float available, float row_width);

// Where a tapped key goes: the open dialog's PIN, else nowhere while a trust question or the
// menu is open, else the login form or the running program.
void route_screen_key(ShellController& controller, Dialog& dialog, const MenuState& menu, const OnScreenKey& key);

}  // namespace quill::shell
