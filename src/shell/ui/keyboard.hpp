#pragma once
// Drawing the kiosk's on-screen keyboard into the current toolkit area.

#include <vector>

#include "shell/ui/on_screen_keyboard.hpp"

namespace quill::shell {

// Draws every row of the current layer, sized to the available width, and appends this
// frame's taps to `keys` (latch taps change the keyboard instead).
void keyboard_panel(OnScreenKeyboard& keyboard, std::vector<OnScreenKey>& keys);

}  // namespace quill::shell
