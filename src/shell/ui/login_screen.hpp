#pragma once
// The login screen: logo, title, the login fields, the checkboxes, the error line, the Connect
// button (or a spinner while connecting) and the warning about unprotected passwords, in one
// centred column. The password and PIN fields are edited in place in their Secret buffers, and
// the toolkit's own copies of such a field's text are wiped as soon as it loses focus.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/color.hpp"
#include "config/config.hpp"
#include "shell/app/login_form.hpp"
#include "term/input/frame_input.hpp"

struct ImFont;

namespace quill::shell {

class Fonts;
class ShellController;
class WindowContext;

// What the form is drawn with, derived each frame from the configuration and the state.
struct LoginView {
    config::Color text_colour;
    config::Color logo_colour;
    bool enabled = true;        // LoginScreen; false while connecting
    bool password_only = false; // kiosk mode with a complete remembered login
    bool show_pin = false;      // kiosk mode without a remembered login
    bool takes_keys = true;     // false while a modal above the form holds the keys
    std::optional<std::string> connecting_text;
    std::optional<std::string> unsafe_warning;
    ImFont* mask = nullptr;  // the font masked fields draw their dots with
};

LoginView login_view_of(const ShellController& controller, const Fonts& fonts, bool show_unsafe_warning);

// The logo's lines: leading and trailing line feeds removed, split at line feeds, a carriage
// return before a line feed dropped. Nothing for a logo of white space only.
std::vector<std::string> logo_lines(std::string_view logo);
// Each line padded on the right with spaces to `width` characters (not bytes).
std::vector<std::string> pad_text_lines(const std::vector<std::string>& lines, std::size_t width);
// The logo as one block of equally wide lines joined by line feeds; empty when there is none.
std::string logo_block(std::string_view logo);

// The central area's login screen: a scrolling area holding the centred column, ending above a
// floating keyboard. A finger's drag scrolls it; the field with the keys, and below it the
// Connect button where both fit, are kept in view when the field takes the keys and whenever
// the area changes its height (a docked keyboard comes or goes). Runs
// ShellController::connect after drawing when the form was submitted in LoginScreen. While
// `modal_up` (a dialog or the trust question is open) the form takes no keys: its fields are
// not edited, Enter submits nothing, and a focus request waits until the modal has closed.
void login_screen(ShellController& controller, const Fonts& fonts, bool show_unsafe_warning, WindowContext& window,
                  const term::FrameInput& input, bool modal_up);

// A stretch of the screen from top to bottom, in the window's coordinates.
struct Band {
    float top = 0;
    float bottom = 0;
};

// What a frame of the column reports: a submit, and where the parts lie that are kept in view.
struct FormFrame {
    bool submit = false;
    std::optional<Band> focused;  // the remembered field, with its label
    bool focus_arrived = false;   // that field took the keys this frame, or its text changed
    std::optional<Band> connect;  // the Connect button
    bool drawn_selected = false;  // a field was drawn with its text selected: show the next frame
};

// The column itself.
FormFrame login_form(ShellController& controller, const Fonts& fonts, WindowContext& window, const LoginView& view,
                     const term::FrameInput& input);

// One labelled single-line field bound to `field` of the form.
void login_field(const LoginView& view, FormFrame& frame, LoginForm& form, LoginField field, const std::string& label,
                 bool enabled, const term::FrameInput& input);

void login_checkboxes(const config::Config& settings, LoginForm& form, const LoginView& view);

// How many bytes a password or PIN field takes.
inline constexpr std::size_t secret_field_capacity = 256;

}  // namespace quill::shell
