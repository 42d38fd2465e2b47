#pragma once
// LoginForm: the login screen's typed values and its focus bookkeeping.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/secret.hpp"

namespace quill::shell {

enum class LoginField : std::uint8_t { Server = 0, Username = 1, Password = 2, KioskPin = 3 };

struct LoginForm {
    std::string server;            // as typed; readers trim it
    std::string username;
    platform::Secret password;     // wiped whenever it is replaced or released
    platform::Secret kiosk_pin;
    std::optional<std::string> login_error;
    bool login_shell = true;
    bool remember_server = true;
    bool remember_username = true;
    bool focus_request = false;    // give focus to `focus_field` on the next drawing
    LoginField focus_field = LoginField::Server;
};

}  // namespace quill::shell
