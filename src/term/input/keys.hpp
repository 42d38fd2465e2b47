#pragma once
// Key input: the xterm-style sequences of the keys in the modes the program has set, and the
// key, clipboard and text events of a frame and the taps of the on-screen keyboard as the
// bytes the program reads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "term/input/frame_input.hpp"
#include "term/screen.hpp"

namespace quill::term {

// The modes of the screen that change what keys and pastes send. Each is cleared with a
// fresh screen.
struct KeyModes {
  bool app_cursor = false;       // the cursor keys, Home and End send ESC O A .. ESC O F
  bool app_keypad = false;       // the keypad's characters send ESC O p .. ESC O y and the rest
  bool bracketed_paste = false;  // a paste is sent between ESC [ 200 ~ and ESC [ 201 ~
  friend bool operator==(const KeyModes&, const KeyModes&) = default;
};

KeyModes key_modes(const TermScreen& screen);

// The bytes of a key pressed without Ctrl; Shift matters only for Tab. Nothing for keys that
// arrive as typed text or have no sequence (letters, digits, space, F13 and above, `Other`,
// and the keypad's keys outside its application mode).
std::optional<std::string_view> encode_key(Key key, bool shift, KeyModes modes = {});

// The frame's input events in order: copy 0x03, cut 0x18, a paste with LF sent as CR (between
// the bracketed-paste markers when the program asked for them), typed text without control
// characters, Ctrl (or Command) + letter as 0x01..0x1A, other key presses through
// `encode_key`. Releases give nothing; Alt adds no prefix. In application keypad mode the text
// a keypad key also types is not sent beside its sequence.
std::string gather_key_input(const FrameInput& input, KeyModes modes = {});

// One tap on the on-screen keyboard, with its Ctrl latch applied.
struct OnScreenKey {
  enum class Kind : std::uint8_t { TypedText, CtrlChar, Key };
  Kind kind = Kind::TypedText;
  // TypedText: the key's text; CtrlChar: its first character (UTF-8).
  std::string text;
  // Key: the terminal key it stands for.
  Key key = Key::Other;
  bool operator==(const OnScreenKey&) const = default;
};

// The bytes a tap sends to a running program: typed text as it is; Ctrl with a letter
// 0x01..0x1A, with '@' or space NUL, with '[', '\\' or ']' 0x1B..0x1D, with anything else
// nothing; Space a blank and every other key through `encode_key` without Shift. Empty for none.
std::string encode_screen_key(const OnScreenKey& key, KeyModes modes = {});

}  // namespace quill::term
