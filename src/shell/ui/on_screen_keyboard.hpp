#pragma once
// The kiosk's touch keyboard: its two layers, placement, one-shot latches, and the key events a
// frame's taps produce.

#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "config/keyboard.hpp"
#include "shell/ui/menu_state.hpp"

namespace quill::shell {

struct OnScreenKeyboard {
    config::KeyboardLayout layout;
    config::KeyboardLayout shift_layout;
    config::KeyboardMode mode = config::KeyboardMode::Shrink;
    bool visible = false;
    bool shift_latched = false;
    bool ctrl_latched = false;
};

// One tapped key.
struct OnScreenKey {
    enum class Kind : std::uint8_t { TypedText = 0, CtrlChar = 1, SpecialKey = 2 };
    Kind kind = Kind::TypedText;
    // TypedText: the key's text; CtrlChar: its first character (UTF-8); SpecialKey: the name.
    std::string text;
    bool operator==(const OnScreenKey&) const = default;
};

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
