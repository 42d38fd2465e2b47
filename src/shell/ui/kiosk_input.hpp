#pragma once
// What the kiosk's own controls, its status bar and on-screen keyboard, produced in one frame.

#include <optional>
#include <vector>

#include "shell/ui/keyboard_state.hpp"
#include "shell/ui/menu_state.hpp"
#include "term/input/frame_input.hpp"

namespace quill::shell {

// The status bar's menu button asks for the menu at one corner.
struct MenuRequest {
    term::Point position;
    Anchor anchor = left_bottom;
};

struct KioskInput {
    std::vector<OnScreenKey> keys;
    std::optional<MenuRequest> menu_request;
};

}  // namespace quill::shell
