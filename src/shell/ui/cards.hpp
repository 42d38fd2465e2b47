#pragma once
// State cards: while the session view is up and the terminal is not live, the view is dimmed and
// a card in its middle says why (reconnecting, interrupted, lost, a changed or untrusted server
// key, a program error) with the buttons that make sense then.

#include <imgui.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/app/screen_state.hpp"
#include "shell/ui/card_button.hpp"

namespace quill::shell {

class Fonts;
class ShellController;
class WindowContext;
struct Dialog;

struct StatusCard {
    std::string title;                 // not drawn when empty
    std::string body;                  // not drawn when empty
    std::optional<std::string> alarm_line;  // countdown or error line, in the alarm colour
    bool prompt = false;               // the changed- or untrusted-key card
    bool spinner = false;
    std::vector<std::pair<CardButton, std::string>> buttons;  // in drawing order
    std::optional<CardButton> clicked;
};

// Whole seconds from `now` to `deadline`, rounded up; "0" once it has passed.
std::string secs_left(Instant deadline, Instant now);

// The card of the current state; none in Running and the login states.
std::optional<StatusCard> card_for_state(const ShellController& controller, Instant now);

// Draws `card` centred on the view from `view_min` to `view_max`; a click is left in `clicked`.
void status_card(const Fonts& fonts, WindowContext& window, StatusCard& card, ImVec2 view_min, ImVec2 view_max);

// What a card button does: it acts on the controller, or opens a dialog.
void apply_card_button(ShellController& controller, Dialog& dialog, WindowContext& window, CardButton button,
                       Instant now);

// The dim overlay over the view, the card, and the clicked button's action. Nothing in Running.
void state_card(ShellController& controller, Dialog& dialog, const Fonts& fonts, WindowContext& window, ImVec2 view_min,
                ImVec2 view_max);

}  // namespace quill::shell
