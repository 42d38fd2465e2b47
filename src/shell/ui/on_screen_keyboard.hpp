#pragma once
// The kiosk's touch keyboard: its two layers, placement, one-shot latches, and the key events a
// frame's taps produce.

#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "config/keyboard.hpp"
#include "shell/ui/menu_state.hpp"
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

struct MenuRequest {
    term::Point position;
    Anchor anchor = left_bottom;
};

// What the kiosk's own controls produced in one frame.
struct KioskInput {
    std::vector<OnScreenKey> keys;
    std::optional<MenuRequest> menu_request;
};

}  // namespace quill::shell
