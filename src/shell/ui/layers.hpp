#pragma once
// How the window's areas lie over each other. Every area the frame draws is one of the toolkit
// windows named here; the frame ends by stacking them in the order `stack_layers` gives, and no
// other code changes the toolkit's drawing order (every area is drawn with the toolkit's own
// bring-to-front-on-click turned off).

#include <optional>

#include "shell/ui/floating.hpp"

namespace quill::shell {

namespace layer {
inline constexpr const char* central = "quill_central";
inline constexpr const char* banners = "quill_banners";
inline constexpr const char* status_bar = "quill_status_bar";
inline constexpr const char* card = "quill_status";
inline constexpr const char* dialog_backdrop = "quill_dialog_backdrop";
inline constexpr const char* keyboard = "quill_keyboard";
inline constexpr const char* menu = "quill_menu";
inline constexpr const char* dialog = "quill_dialog";
inline constexpr const char* trust_backdrop = "quill_host_key_backdrop";
inline constexpr const char* trust = "quill_host_key";
}  // namespace layer

// Puts this frame's areas in their order, back to front:
// - the central area and the panels beside it (banners, status bar) at the back;
// - every state card, the changed-key card too: a floating keyboard lies over it, so a key
//   tapped where the two overlap is the key's, whatever the card;
// - a dialog's backdrop, which dims everything below it;
// - the on-screen keyboard, above that backdrop because it types the dialog's PIN;
// - the context menu, then the dialog itself, which the keyboard never covers;
// - the trust question's backdrop and the question: above everything, the keyboard inert and
//   dimmed below them.
void stack_layers();

// The rectangle of the named area drawn this frame, when it is drawn.
std::optional<Area> layer_area(const char* id);

// The central area (so above a docked keyboard) less the part a floating keyboard covers: where
// a dialog stands and where the login form can be seen.
Area room_above_keyboard();

}  // namespace quill::shell
