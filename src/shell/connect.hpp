#pragma once
// The key a remembered password is filed under in the credential store.

#include <cstdint>
#include <string>
#include <string_view>

namespace quill::shell {

class ShellApp;

// "user@host:port": the host as the server address parser gives it (no brackets, no "ssh://"),
// the port always written, also 22.
std::string credential_key(std::string_view username, std::string_view host, std::uint16_t port);

// The server a login from the form goes to: the fixed server as configured, else the typed one
// trimmed.
std::string form_server(const ShellApp& app);

}  // namespace quill::shell
