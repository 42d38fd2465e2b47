#include "shell/shell_app.hpp"

namespace quill::shell {

void ShellApp::accept_host_key() {}

}  // namespace quill::shell
