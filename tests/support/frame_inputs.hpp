#pragma once
// The input of one frame as the window's event handling would hand it over: the pointer resting
// at a place, a key pressed, text typed.

#include <string>
#include <utility>

#include "term/input/frame_input.hpp"

namespace quill::test {

inline term::FrameInput hover_at(float x, float y) {
    term::FrameInput input;
    input.pointer = term::Point{x, y};
    return input;
}

// A key press this frame.
inline term::FrameInput key_input(term::Key key, bool shift = false) {
    term::FrameInput input;
    input.events.push_back({term::InputEvent::KeyPress{.key = key, .shift = shift}});
    return input;
}

inline term::FrameInput text_input(std::string text) {
    term::FrameInput input;
    input.events.push_back({term::InputEvent::Text{std::move(text)}});
    return input;
}

}  // namespace quill::test
