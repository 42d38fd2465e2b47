// Which action the kiosk PIN guards: one place for the menu's Exit, a Logout from the menu or a
// card, and the changed-key card's accept button.

#include "shell/app/shell_controller.hpp"

namespace quill::shell {

std::optional<std::string_view> ShellController::pin_guarding(GuardedAction action) const {
    if (!kiosk || !saved || !saved->kiosk_pin) return std::nullopt;
    switch (action) {
        case GuardedAction::Exit:
        case GuardedAction::Logout:
        case GuardedAction::AcceptKey: return *saved->kiosk_pin;
    }
    return std::nullopt;
}

}  // namespace quill::shell
