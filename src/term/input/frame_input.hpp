#pragma once
// FrameInput: everything the user did during one frame, as the window saw it, in the order it
// happened. The window layer builds it from its events; whatever decides which bytes go to the
// program reads only this, so it can be driven without a window.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quill::term {

// Keys the terminal can encode, and the letter and digit keys that Ctrl turns into control
// bytes. Every other key of the keyboard is `Other`.
// clang-format off
enum class Key : std::uint8_t {
    Other,
    Up, Down, Right, Left,
    Escape, Tab, Backspace, Enter,
    Insert, Delete, Home, End, PageUp, PageDown,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    F13,  // and every function key above it
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    Space,
    // The numeric keypad's characters (its Enter is Enter); only the keypad's application mode
    // gives them sequences of their own.
    Kp0, Kp1, Kp2, Kp3, Kp4, Kp5, Kp6, Kp7, Kp8, Kp9,
    KpDecimal, KpPlus, KpMinus, KpMultiply, KpDivide,
};
// clang-format on

struct Point {
  float x = 0;
  float y = 0;
  bool operator==(const Point&) const = default;
};

// One input event of the frame.
struct InputEvent {
  struct Copy {};   // the toolkit's copy command (Ctrl+C)
  struct Cut {};    // the toolkit's cut command (Ctrl+X)
  struct Paste {    // the toolkit's paste command (Ctrl+V) with the clipboard's text
    std::string text;
  };
  struct Text {     // typed text, UTF-8
    std::string text;
  };
  struct KeyPress {
    Key key = Key::Other;
    bool ctrl = false;
    bool shift = false;
    bool command = false;  // the Mac Command (or Windows / Super) key
    bool repeat = false;   // an auto-repeat of a held key
  };
  struct KeyRelease {
    Key key = Key::Other;
  };
  std::variant<Copy, Cut, Paste, Text, KeyPress, KeyRelease> value;
};

enum class WheelUnit : std::uint8_t { Point, Line, Page };

struct WheelEvent {
  float dx = 0;
  float dy = 0;  // positive: away from the user (scrolling up)
  WheelUnit unit = WheelUnit::Line;
};

// Pointer buttons: 0 primary, 1 middle, 2 secondary.
inline constexpr std::size_t pointer_buttons = 3;

struct FrameInput {
  std::vector<InputEvent> events;
    // The latest pointer position over the window, when the window knows one.
  std::optional<Point> pointer;
    // Where the last press or touch happened, used when no pointer position is known.
  std::optional<Point> interaction;
  std::array<bool, pointer_buttons> pressed{};   // pressed during this frame
  std::array<bool, pointer_buttons> released{};  // released during this frame
  std::vector<WheelEvent> wheel;
  bool touch_active = false;  // a finger is on a touch screen
  bool shift_held = false;    // Shift is down at the end of the frame
    // Something floats above the terminal under the pointer (a menu, dialog, card or other
    // layer), so the pointer does not count as over the terminal.
  bool pointer_over_layer = false;

  bool any_pressed() const { return pressed[0] || pressed[1] || pressed[2]; }
  bool any_released() const { return released[0] || released[1] || released[2]; }
};

}  // namespace quill::term
