/*
 * Opens a dialog with an empty PIN and no wrong-PIN mark, and gives the login form the keys again
 * once nothing above it takes them.
 */
#include "shell/ui/interface_state.hpp"

#include <variant>

#include "shell/app/shell_controller.hpp"

namespace quill::shell {

void open_dialog(Dialog& dialog, Dialog next) {
    // Cleared even when `next` arrives with a PIN or mark already set.
    next.wrong_pin = false;
    next.pin.clear();
    dialog = std::move(next);  // the replaced dialog's PIN is wiped as it is released
}

void return_focus_to_form(ShellController& controller, const Dialog& dialog, const MenuState& menu) {
    // The form takes the keys only on the login screen, with no dialog, menu or question open.
    const bool form_takes_keys = std::holds_alternative<state::LoginScreen>(controller.state) && !dialog.open() &&
                                 menu.closed() && !controller.pending_question;
    if (form_takes_keys) controller.form.focus_request = true;
}

}  // namespace quill::shell
