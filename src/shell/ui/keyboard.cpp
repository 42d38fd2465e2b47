#include "shell/ui/keyboard.hpp"

#include "shell/shell_app.hpp"

namespace quill::shell {

void keyboard_panel(OnScreenKeyboard&, std::vector<OnScreenKey>&) {}

void ShellApp::route_screen_key(const OnScreenKey&) {}

}  // namespace quill::shell
