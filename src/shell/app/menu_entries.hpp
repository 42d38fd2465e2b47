#pragma once
// The context menu's entries: which ones the mode, the remembered login and the state offer is
// the controller's rule (ShellController::menu_entries); the interface only draws and acts on
// them.

#include <cstdint>

namespace quill::shell {

enum class MenuEntry : std::uint8_t { Restart = 0, Reinitialize = 1, Logout = 2, Exit = 3 };

}  // namespace quill::shell
