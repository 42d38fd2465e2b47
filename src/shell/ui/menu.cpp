#include "shell/shell_app.hpp"

namespace quill::shell {

std::vector<MenuEntry> ShellApp::menu_entries() const { return {}; }

}  // namespace quill::shell
