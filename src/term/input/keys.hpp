#pragma once
// Key input: the fixed xterm-style sequences of the keys, and the key, clipboard and text
// events of a frame as the bytes the program reads.

#include <optional>
#include <string>
#include <string_view>

#include "term/input/frame_input.hpp"

namespace quill::term {

// The bytes of a key pressed without Ctrl; Shift matters only for Tab. Nothing for keys that
// arrive as typed text or have no sequence (letters, digits, space, F13 and above, `Other`).
std::optional<std::string_view> encode_key(Key key, bool shift);

// The frame's input events in order: copy 0x03, cut 0x18, a paste with LF sent as CR, typed
// text without control characters, Ctrl (or Command) + letter as 0x01..0x1A, other key presses
// through `encode_key`. Releases give nothing; Alt adds no prefix.
std::string gather_key_input(const FrameInput& input);

}  // namespace quill::term
