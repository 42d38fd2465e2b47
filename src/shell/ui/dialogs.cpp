#include "shell/shell_app.hpp"

namespace quill::shell {

void ShellApp::open_dialog(Dialog next) { dialog = std::move(next); }
void ShellApp::perform_logout() {}
void ShellApp::draw_dialog(const term::FrameInput&) {}

}  // namespace quill::shell
