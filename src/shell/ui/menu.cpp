#include "shell/shell_app.hpp"

namespace quill::shell {

std::vector<MenuEntry> ShellApp::menu_entries() const { return {}; }

void ShellApp::draw_context_menu(const term::FrameInput&) {}

}  // namespace quill::shell
