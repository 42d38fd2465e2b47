/*
 * Turns one frame's input events into the bytes sent to the program in the terminal, and encodes
 * on-screen keys the same way. gather_key_input walks the events in order: key presses go through
 * append_key_press, which makes a Ctrl control byte or asks encode_key for a sequence chosen by
 * the KeyModes that key_modes reads from the screen. Pastes go through append_paste and typed text
 * through append_typed_text, which drops control characters. In application keypad mode a keypad
 * press sends its own sequence, and the matching character text that follows is skipped so the key
 * is not sent twice.
 */
#include "term/input/keys.hpp"

#include <type_traits>

namespace quill::term {

namespace {

// Relies on A..Z being declared contiguously in Key.
bool is_letter(Key key) { return key >= Key::A && key <= Key::Z; }

// The control byte Ctrl makes of a character, or nothing for a character without one.
std::optional<char> control_byte(char c) {
  // Letters of either case map to 1..26: 'C' and 'c' both give 0x03.
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 1);
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 1);
  if (c == '@' || c == ' ') return '\0';
  if (c == '[') return '\x1b';
  if (c == '\\') return '\x1c';
  if (c == ']') return '\x1d';
  return std::nullopt;
}

// The UTF-8 text without characters below U+0020 and from U+007F to U+009F.
void append_typed_text(std::string& out, std::string_view text) {
  // UTF-8 lead and continuation bytes are all 0x80 or above, so only C0 controls, DEL and the
  // two-byte C1 forms are dropped; a lone 0xC2 at the end is kept.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7f) continue;
        // U+0080..U+009F are C2 80..C2 9F.
    if (b == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) {
        ++i;
        continue;
      }
    }
    out.push_back(static_cast<char>(b));
  }
}

constexpr std::string_view paste_start = "\x1b[200~";
constexpr std::string_view paste_end = "\x1b[201~";

// LF sent as CR. Between the markers, a pasted end marker is left out, so the text cannot end
// the paste early and have the rest run as typed.
void append_paste(std::string& out, std::string_view text, bool bracketed) {
  if (bracketed) out.append(paste_start);
  // The end-marker check only looks at bytes appended after here, never at the start marker or
  // earlier output.
  const std::size_t from = out.size();
  for (char c : text) {
    out.push_back(c == '\n' ? '\r' : c);
    // Tested only on '~' because the marker ends with it. Example: pasted "a\x1b[201~b" becomes
    // "a" then, once '~' completes the marker, it is cut, leaving "ab" between the markers.
    if (bracketed && c == '~' && out.size() - from >= paste_end.size() && out.ends_with(paste_end)) {
      out.resize(out.size() - paste_end.size());
    }
  }
  if (bracketed) out.append(paste_end);
}

bool is_keypad(Key key) { return key >= Key::Kp0 && key <= Key::KpDivide; }

// The character a keypad key types (and the toolkit reports as text beside the press).
char keypad_text(Key key) {
  switch (key) {
    case Key::KpDecimal: return '.';
    case Key::KpPlus: return '+';
    case Key::KpMinus: return '-';
    case Key::KpMultiply: return '*';
    case Key::KpDivide: return '/';
    // Kp0..Kp9 are contiguous, so Kp3 gives '3'.
    default: return static_cast<char>('0' + static_cast<int>(key) - static_cast<int>(Key::Kp0));
  }
}

// Gives whether the press sent a keypad sequence whose typed text must then be skipped.
bool append_key_press(std::string& out, const InputEvent::KeyPress& press, KeyModes modes) {
  // With Ctrl or Command only letters send anything; every other key sends nothing and never
  // counts as a keypad sequence.
  if (press.ctrl || press.command) {
    if (is_letter(press.key)) {
      // Key::C gives 'c', then 0x03.
      out.push_back(*control_byte(static_cast<char>('a' + static_cast<int>(press.key) - static_cast<int>(Key::A))));
    }
    return false;
  }
  if (auto bytes = encode_key(press.key, press.shift, modes)) {
    out.append(*bytes);
    // True only when a keypad key produced its application-mode sequence; otherwise its text
    // arrives separately and must be kept.
    return modes.app_keypad && is_keypad(press.key);
  }
  return false;
}

std::optional<std::string_view> keypad_sequence(Key key) {
  switch (key) {
    case Key::Kp0: return "\x1bOp";
    case Key::Kp1: return "\x1bOq";
    case Key::Kp2: return "\x1bOr";
    case Key::Kp3: return "\x1bOs";
    case Key::Kp4: return "\x1bOt";
    case Key::Kp5: return "\x1bOu";
    case Key::Kp6: return "\x1bOv";
    case Key::Kp7: return "\x1bOw";
    case Key::Kp8: return "\x1bOx";
    case Key::Kp9: return "\x1bOy";
    case Key::KpDecimal: return "\x1bOn";
    case Key::KpPlus: return "\x1bOk";
    case Key::KpMinus: return "\x1bOm";
    case Key::KpMultiply: return "\x1bOj";
    case Key::KpDivide: return "\x1bOo";
    default: return std::nullopt;
  }
}

}  // namespace

KeyModes key_modes(const TermScreen& screen) {
  return {screen.app_cursor, screen.app_keypad, screen.bracketed_paste};
}

std::optional<std::string_view> encode_key(Key key, bool shift, KeyModes modes) {
  // Application cursor mode changes only the arrows, Home and End to ESC O forms; every other key
  // falls through to the normal table.
  if (modes.app_cursor) {
    switch (key) {
      case Key::Up: return "\x1bOA";
      case Key::Down: return "\x1bOB";
      case Key::Right: return "\x1bOC";
      case Key::Left: return "\x1bOD";
      case Key::Home: return "\x1bOH";
      case Key::End: return "\x1bOF";
      default: break;
    }
  }
  // Keypad keys never reach the switch below, so they get no normal-mode sequence.
  if (is_keypad(key)) {
    if (modes.app_keypad) return keypad_sequence(key);
    return std::nullopt;  // the keypad's characters arrive as typed text
  }
  switch (key) {
    case Key::Up: return "\x1b[A";
    case Key::Down: return "\x1b[B";
    case Key::Right: return "\x1b[C";
    case Key::Left: return "\x1b[D";
    case Key::Escape: return "\x1b";
    // Shift+Tab sends the back-tab sequence; Shift changes no other key here.
    case Key::Tab: return shift ? std::string_view("\x1b[Z") : std::string_view("\t");
    case Key::Backspace: return "\x7f";
    case Key::Enter: return "\r";
    case Key::Insert: return "\x1b[2~";
    case Key::Delete: return "\x1b[3~";
    case Key::Home: return "\x1b[H";
    case Key::End: return "\x1b[F";
    case Key::PageUp: return "\x1b[5~";
    case Key::PageDown: return "\x1b[6~";
    case Key::F1: return "\x1bOP";
    case Key::F2: return "\x1bOQ";
    case Key::F3: return "\x1bOR";
    case Key::F4: return "\x1bOS";
    case Key::F5: return "\x1b[15~";
    case Key::F6: return "\x1b[17~";
    case Key::F7: return "\x1b[18~";
    case Key::F8: return "\x1b[19~";
    case Key::F9: return "\x1b[20~";
    case Key::F10: return "\x1b[21~";
    case Key::F11: return "\x1b[23~";
    case Key::F12: return "\x1b[24~";
    default: return std::nullopt;
  }
}

std::string gather_key_input(const FrameInput& input, KeyModes modes) {
  std::string out;
  std::optional<char> skip_text;  // the text of a keypad key that sent its sequence instead
  for (const InputEvent& event : input.events) {
    std::visit(
        [&](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          // Any event other than Text or KeyRelease clears the pending skip, so only text arriving
          // right after the keypad press (releases in between allowed) is dropped.
          if constexpr (!std::is_same_v<E, InputEvent::Text> && !std::is_same_v<E, InputEvent::KeyRelease>) {
            skip_text.reset();
          }
          if constexpr (std::is_same_v<E, InputEvent::Copy>) {
            // Copy and Cut send the same bytes as Ctrl+C (0x03) and Ctrl+X (0x18).
            out.push_back('\x03');
          } else if constexpr (std::is_same_v<E, InputEvent::Cut>) {
            out.push_back('\x18');
          } else if constexpr (std::is_same_v<E, InputEvent::Paste>) {
            append_paste(out, e.text, modes.bracketed_paste);
          } else if constexpr (std::is_same_v<E, InputEvent::Text>) {
            // Skips only text that is exactly the keypad key's one character; any other text is
            // sent and the skip is dropped either way.
            const bool skip = skip_text && e.text == std::string_view(&*skip_text, 1);
            skip_text.reset();
            if (!skip) append_typed_text(out, e.text);
          } else if constexpr (std::is_same_v<E, InputEvent::KeyPress>) {
            if (append_key_press(out, e, modes)) skip_text = keypad_text(e.key);
          }
                // Key releases give nothing.
        },
        event.value);
  }
  return out;
}

std::string encode_screen_key(const OnScreenKey& key, KeyModes modes) {
  switch (key.kind) {
    // Typed text from an on-screen key is sent as given, without the control-character filtering
    // of typed keyboard text.
    case OnScreenKey::Kind::TypedText: return key.text;
    case OnScreenKey::Kind::CtrlChar: {
      // Exactly one character is needed; "[" gives ESC, a character without a control byte gives
      // nothing.
      if (key.text.size() != 1) return {};
      const std::optional<char> byte = control_byte(key.text[0]);
      return byte ? std::string(1, *byte) : std::string{};
    }
    case OnScreenKey::Kind::Key: {
      // Space is handled here because encode_key has no case for it.
      if (key.key == Key::Space) return " ";
      const std::optional<std::string_view> bytes = encode_key(key.key, false, modes);
      return bytes ? std::string(*bytes) : std::string{};
    }
  }
  return {};
}

}  // namespace quill::term
