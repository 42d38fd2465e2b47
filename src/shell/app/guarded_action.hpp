#pragma once
// GuardedAction: the actions the kiosk PIN may stand in front of. Which of them asks for it, and
// when, is the controller's to say (`ShellController::pin_guarding`); the interface only asks.

#include <cstdint>

namespace quill::shell {

enum class GuardedAction : std::uint8_t { Exit, Logout, AcceptKey };

}  // namespace quill::shell
