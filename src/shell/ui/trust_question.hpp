#pragma once
// The trust question: whether to trust a server key never seen before, asked above everything
// else, centred on the window, with the key's fingerprint.

#include "term/input/frame_input.hpp"

namespace quill::shell {

class Fonts;
class ShellController;

// The question above everything else, centred on the window; the keyboard lies inert below its
// backdrop, so a press anywhere but on the question refuses the key. Whether it was drawn.
bool trust_modal(ShellController& controller, const Fonts& fonts, const term::FrameInput& input);

// The frame's input as a dialog below the trust question sees it: the question, on top, took
// every press, key and typed character, so the dialog stays as it was.
term::FrameInput below_question(const term::FrameInput& input);

}  // namespace quill::shell
