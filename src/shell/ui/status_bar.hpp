#pragma once
// The kiosk's status bar along the bottom of the window (its menu and keyboard buttons) and the
// on-screen keyboard, docked above the bar or floating over the central area.

#include "shell/ui/kiosk_input.hpp"
#include "shell/ui/panel_room.hpp"

namespace quill::shell {

class ShellController;
struct InterfaceState;

// The kiosk's status bar and its keyboard, docked below the central area or floating over it;
// the keys tapped and the menu asked for are left in `kiosk`. Takes their room from `free`.
void kiosk_panels(ShellController& controller, InterfaceState& ui, WindowContext& window, KioskInput& kiosk,
                  PanelRoom& free);

}  // namespace quill::shell
