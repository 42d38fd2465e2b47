#include "shell/shell_app.hpp"

namespace quill::shell {

void ShellApp::route_screen_key(const OnScreenKey&) {}

}  // namespace quill::shell
