/*
 * Gives ShellApp's connection and login methods bodies that do nothing, and makes building SSH
 * parameters always fail with the text "not an ssh app".
 */
#include "shell/shell_app.hpp"

namespace quill::shell {

void ShellApp::connect() {}
std::expected<session::ssh::SshParams, std::string> ShellApp::build_ssh_params(std::string_view, std::string_view,
                                                                              platform::Secret, bool) {
    return std::unexpected(std::string("not an ssh app"));
}
void ShellApp::reconnect(ScreenState) {}
void ShellApp::forget_password() {}
void ShellApp::save_login() {}

}  // namespace quill::shell
