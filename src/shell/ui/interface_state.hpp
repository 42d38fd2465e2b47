#pragma once
// InterfaceState: what the window's drawing keeps between frames besides the controller: the
// faces and the terminal's look, the banners, the on-screen keyboard, the context menu and the
// open dialog. The drawing functions take the pieces of it they read or change.

#include <optional>
#include <string>
#include <vector>

#include "config/color.hpp"
#include "shell/host/fonts.hpp"
#include "shell/ui/dialog.hpp"
#include "shell/ui/menu_state.hpp"
#include "shell/ui/keyboard_state.hpp"
#include "term/view/geometry.hpp"

struct ImFont;

namespace quill::shell {

class ShellController;

// A notice above the window's content, until the user closes it.
struct Banner {
    std::string text;
    bool on_login_screen = false;  // also shown with the login form up
};

// How the terminal is drawn.
struct TerminalLook {
    ImFont* terminal_font = nullptr;
    term::CellSize cell_size;  // zero until measured
    config::Color default_fg;
    config::Color default_bg;
};

struct InterfaceState {
    Fonts fonts;  // the faces built at construction, and later the rest
    TerminalLook terminal;
    std::vector<Banner> banners;
    bool show_unsafe_warning = false;         // the login form warns of unprotected passwords
    std::optional<OnScreenKeyboard> keyboard;  // kiosk mode only
    MenuState menu;
    Dialog dialog;
};

// Opens `next` in `dialog`, replacing (and wiping) any open one.
void open_dialog(Dialog& dialog, Dialog next);

// The login form's remembered field takes the keys again, once nothing above the form (a menu,
// a dialog, a question) takes them; a tap on the status bar or the menu took them.
void return_focus_to_form(ShellController& controller, const Dialog& dialog, const MenuState& menu);

}  // namespace quill::shell
