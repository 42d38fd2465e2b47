#pragma once
// Dialog: the one open modal dialog, a logout confirmation or a kiosk PIN entry.

#include <cstdint>
#include <optional>

#include "platform/secret.hpp"
#include "shell/app/guarded_action.hpp"

namespace quill::shell {

enum class PinPurpose : std::uint8_t { Exit = 0, AcceptKey = 1 };

struct Dialog {
    enum class Kind : std::uint8_t { LogoutConfirm = 0, PinEntry = 1, None = 2 };
    Kind kind = Kind::None;
    PinPurpose purpose = PinPurpose::Exit;  // PinEntry only
    bool wrong_pin = false;
    platform::Secret pin;                   // at most 16 digits

    bool open() const { return kind != Kind::None; }
    // The action a confirm of this dialog runs; none while no dialog is open.
    std::optional<GuardedAction> action() const {
        switch (kind) {
            case Kind::LogoutConfirm: return GuardedAction::Logout;
            case Kind::PinEntry:
                switch (purpose) {
                    case PinPurpose::Exit: return GuardedAction::Exit;
                    case PinPurpose::AcceptKey: return GuardedAction::AcceptKey;
                }
                break;
            case Kind::None: break;
        }
        return std::nullopt;
    }
    static Dialog logout_confirm() { return Dialog{Kind::LogoutConfirm, PinPurpose::Exit, false, {}}; }
    static Dialog pin_entry(PinPurpose purpose) { return Dialog{Kind::PinEntry, purpose, false, {}}; }
};

}  // namespace quill::shell
