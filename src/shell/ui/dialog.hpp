#pragma once
// Dialog: the one open modal dialog, a logout confirmation or a kiosk PIN entry.

#include <cstdint>

#include "platform/secret.hpp"

namespace quill::shell {

enum class PinPurpose : std::uint8_t { Exit = 0, AcceptKey = 1 };

struct Dialog {
    enum class Kind : std::uint8_t { LogoutConfirm = 0, PinEntry = 1, None = 2 };
    Kind kind = Kind::None;
    PinPurpose purpose = PinPurpose::Exit;  // PinEntry only
    bool wrong_pin = false;
    platform::Secret pin;                   // at most 16 digits

    bool open() const { return kind != Kind::None; }
    static Dialog logout_confirm() { return Dialog{Kind::LogoutConfirm, PinPurpose::Exit, false, {}}; }
    static Dialog pin_entry(PinPurpose purpose) { return Dialog{Kind::PinEntry, purpose, false, {}}; }
};

}  // namespace quill::shell
