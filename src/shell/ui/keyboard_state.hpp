#pragma once
// The kiosk's touch keyboard: its two layers, placement and one-shot latches, and the taps it
// produces.

#include "config/config.hpp"
#include "config/keyboard.hpp"
#include "term/input/keys.hpp"

namespace quill::shell {

struct OnScreenKeyboard {
    config::KeyboardLayout layout;
    config::KeyboardLayout shift_layout;
    config::KeyboardMode mode = config::KeyboardMode::Shrink;
    bool visible = false;
    bool shift_latched = false;
    bool ctrl_latched = false;
};

// One tapped key: typed text, a character under the Ctrl latch, or a terminal key.
using OnScreenKey = term::OnScreenKey;

}  // namespace quill::shell
