#pragma once
// The banners: a panel across the top of the window, one row for each banner the current state
// shows, each with a button that closes it.

#include <vector>

#include "shell/app/screen_state.hpp"
#include "shell/ui/interface_state.hpp"
#include "shell/ui/panel_room.hpp"

namespace quill::shell {

// Draws the visible banners at the top of `free` and takes their height from it; a banner
// closed by its button leaves `banners`.
void banner_panel(std::vector<Banner>& banners, const ScreenState& shown, WindowContext& window, PanelRoom& free);

}  // namespace quill::shell
