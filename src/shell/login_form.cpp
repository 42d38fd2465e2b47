/*
 * Defines ShellApp::reset_login_form with an empty body, so calling it leaves the form unchanged.
 */
#include "shell/shell_app.hpp"

namespace quill::shell {

void ShellApp::reset_login_form() {}

}  // namespace quill::shell
