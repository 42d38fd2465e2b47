/*
 * Refills the login form from the remembered setup, or else from empty text and configured
 * defaults, wipes the secrets and any error, and picks the field to focus on the next drawing.
 */
#include "shell/app/shell_controller.hpp"

namespace quill::shell {

void ShellController::reset_login_form() {
    const SavedSetup* setup = saved ? &*saved : nullptr;
    const auto& ssh = settings.ssh;

    form.server = setup ? setup->server : std::string();
    form.username = setup ? setup->username : std::string();
    // Secret::clear wipes the old value's whole buffer.
    form.password.clear();
    form.kiosk_pin.clear();
    form.login_error.reset();
    if (setup) {
        form.login_shell = setup->login_shell;
    } else {
        // Without a setup, the configured shell toggle's default decides; with no toggle
        // configured, a login shell is used.
        form.login_shell = ssh && ssh->shell_toggle ? ssh->shell_toggle->default_ : true;
    }
    form.remember_server = setup ? setup->remember_server : true;
    form.remember_username = setup ? setup->remember_username : true;

    // Focus goes to the first field that still needs typing.
    form.focus_request = true;
    // The server field gets focus only in SSH mode with no fixed server and nothing typed;
    // otherwise focus falls through to the user name.
    if (ssh && form.server.empty() && !ssh->server) {
        form.focus_field = LoginField::Server;
    } else if (form.username.empty()) {
        form.focus_field = LoginField::Username;
    } else {
        form.focus_field = LoginField::Password;
    }
}

}  // namespace quill::shell
