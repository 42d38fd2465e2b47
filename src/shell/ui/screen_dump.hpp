#pragma once
// A test aid, off unless the environment variable QUILL_TEST_SCREEN_DUMP names a file: after each
// frame whose content changed, that file is replaced by the screen state's number, whether a
// trust question is open, the grid size, the terminal's rows as text and, last, the login form's
// server and user name. The window tests read what the program shows from it.

namespace quill::shell {

class ShellController;

void dump_screen_for_tests(const ShellController& controller);

}  // namespace quill::shell
