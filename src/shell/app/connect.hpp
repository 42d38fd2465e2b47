#pragma once
// Where a login goes and what it files: the key a remembered password is filed under in the
// credential store, the one reading of the typed server, and which server a login goes to. The
// controller's connecting operations (connect, reconnect, saving and forgetting the login,
// logging out) live beside these in connect.cpp.

#include <cstdint>
#include <string>
#include <string_view>

namespace quill::shell {

class ShellController;

// "user@host:port": the host as the server address parser gives it (no brackets, no "ssh://"),
// the port always written, also 22.
std::string credential_key(std::string_view username, std::string_view host, std::uint16_t port);

// The server typed into the form, trimmed of Unicode white space at both ends: the one reading of
// the typed text, for connecting, remembering and every text that names it.
std::string typed_server(const ShellController& controller);

// The server a login from the form goes to: the fixed server as configured, else the typed one.
std::string form_server(const ShellController& controller);

// The server the current login goes to, as the user should read it: from the form the one just
// typed (which the remembered one need not be), otherwise ShellController::server_text.
std::string connecting_server(const ShellController& controller, bool from_form);

}  // namespace quill::shell
