// Key input: the sequences of the keys and the frame's key, clipboard and text events as bytes.

#include <gtest/gtest.h>

#include "term/input/keys.hpp"

namespace quill::term {
namespace {

using KeyPress = InputEvent::KeyPress;

// One expected encoding: the key, whether Shift is held, and the bytes, where nullopt means
// encode_key gives no sequence at all; modes stays default-initialised, so the Table cases run
// with no application mode set.
struct EncodeCase {
  Key key;
  bool shift;
  std::optional<std::string_view> bytes;
  KeyModes modes{};
};

// The key's name as the enumeration spells it, for readable case names.
std::string key_name(Key key) {
  // Indexed by the key's numeric value, so this table names a key correctly only while the
  // enumeration begins with exactly these keys in this order, Other first.
  static const char* const names[] = {
      "Other", "Up", "Down", "Right", "Left", "Escape", "Tab", "Backspace", "Enter", "Insert", "Delete", "Home",
      "End", "PageUp", "PageDown", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13"};
  const auto k = static_cast<std::size_t>(key);
  if (k < std::size(names)) return names[k];
  // Letters are found by their offset from Key::A, so Key::C, two past A, gives "C"; this counts
  // on A to Z being contiguous in the enumeration.
  if (key >= Key::A && key <= Key::Z) return std::string(1, static_cast<char>('A' + (k - static_cast<std::size_t>(Key::A))));
  if (key >= Key::Digit0 && key <= Key::Digit9) return "Digit" + std::to_string(k - static_cast<std::size_t>(Key::Digit0));
  if (key == Key::Space) return "Space";
  if (key >= Key::Kp0 && key <= Key::Kp9) return "Kp" + std::to_string(k - static_cast<std::size_t>(Key::Kp0));
  static const char* const keypad[] = {"KpDecimal", "KpPlus", "KpMinus", "KpMultiply", "KpDivide"};
  // Every key not matched above is indexed by its offset from KpDecimal, so only the five keys
  // from KpDecimal to KpDivide may reach this line.
  return keypad[k - static_cast<std::size_t>(Key::KpDecimal)];
}

// Names join the key and one suffix per set flag, e.g. Tab with Shift gives "Tab_shift" and Up
// with Shift in cursor mode gives "Up_shift_app_cursor"; gtest needs these names to be unique
// within an instantiation, which is why F5 and F5 with Shift must differ.
std::string encode_case_name(const ::testing::TestParamInfo<EncodeCase>& param_info) {
  const EncodeCase& c = param_info.param;
  return key_name(c.key) + (c.shift ? "_shift" : "") + (c.modes.app_cursor ? "_app_cursor" : "") +
         (c.modes.app_keypad ? "_app_keypad" : "");
}

class EncodeKey : public ::testing::TestWithParam<EncodeCase> {};

// Compares optionals, so a case expecting nullopt passes only when encode_key returns no value,
// not when it returns an empty string.
TEST_P(EncodeKey, GivesTheSequenceOfTheMode) {
  EXPECT_EQ(encode_key(GetParam().key, GetParam().shift, GetParam().modes), GetParam().bytes);
}

// In the default mode Shift changes only Tab, into "\x1b[Z"; F5, Up and Enter send the same bytes
// with or without it, and letters, digits, Space, keypad keys, F13 and Other give no sequence.
INSTANTIATE_TEST_SUITE_P(
    Table, EncodeKey,
    ::testing::Values(EncodeCase{Key::Up, false, "\x1b[A"}, EncodeCase{Key::Down, false, "\x1b[B"},
                      EncodeCase{Key::Right, false, "\x1b[C"}, EncodeCase{Key::Left, false, "\x1b[D"},
                      EncodeCase{Key::Escape, false, "\x1b"}, EncodeCase{Key::Tab, false, "\t"},
                      EncodeCase{Key::Tab, true, "\x1b[Z"}, EncodeCase{Key::Backspace, false, "\x7f"},
                      EncodeCase{Key::Enter, false, "\r"}, EncodeCase{Key::Insert, false, "\x1b[2~"},
                      EncodeCase{Key::Delete, false, "\x1b[3~"}, EncodeCase{Key::Home, false, "\x1b[H"},
                      EncodeCase{Key::End, false, "\x1b[F"}, EncodeCase{Key::PageUp, false, "\x1b[5~"},
                      EncodeCase{Key::PageDown, false, "\x1b[6~"}, EncodeCase{Key::F1, false, "\x1bOP"},
                      EncodeCase{Key::F2, false, "\x1bOQ"}, EncodeCase{Key::F3, false, "\x1bOR"},
                      EncodeCase{Key::F4, false, "\x1bOS"}, EncodeCase{Key::F5, false, "\x1b[15~"},
                      EncodeCase{Key::F5, true, "\x1b[15~"}, EncodeCase{Key::F6, false, "\x1b[17~"},
                      EncodeCase{Key::F7, false, "\x1b[18~"}, EncodeCase{Key::F8, false, "\x1b[19~"},
                      EncodeCase{Key::F9, false, "\x1b[20~"}, EncodeCase{Key::F10, false, "\x1b[21~"},
                      EncodeCase{Key::F11, false, "\x1b[23~"}, EncodeCase{Key::F12, false, "\x1b[24~"},
                      EncodeCase{Key::Up, true, "\x1b[A"}, EncodeCase{Key::Enter, true, "\r"},
                      EncodeCase{Key::F13, false, std::nullopt}, EncodeCase{Key::A, false, std::nullopt},
                      EncodeCase{Key::Digit1, false, std::nullopt}, EncodeCase{Key::Space, false, std::nullopt},
                      EncodeCase{Key::Other, false, std::nullopt}, EncodeCase{Key::Kp5, false, std::nullopt},
                      EncodeCase{Key::KpPlus, false, std::nullopt}),
    encode_case_name);

// Designated initialisers set one mode each and leave the other fields at their defaults, so each
// case below tests one mode alone.
constexpr KeyModes app_cursor{.app_cursor = true};
constexpr KeyModes app_keypad{.app_keypad = true};

// As xterm-256color describes them once a program sent smkx (kcuu1, khome, kend, ka1 ..).
INSTANTIATE_TEST_SUITE_P(
    ApplicationModes, EncodeKey,
    ::testing::Values(EncodeCase{Key::Up, false, "\x1bOA", app_cursor}, EncodeCase{Key::Down, false, "\x1bOB", app_cursor},
                      EncodeCase{Key::Right, false, "\x1bOC", app_cursor},
                      EncodeCase{Key::Left, false, "\x1bOD", app_cursor},
                      EncodeCase{Key::Home, false, "\x1bOH", app_cursor}, EncodeCase{Key::End, false, "\x1bOF", app_cursor},
                      EncodeCase{Key::Up, true, "\x1bOA", app_cursor},
                      EncodeCase{Key::PageUp, false, "\x1b[5~", app_cursor},
                      EncodeCase{Key::Insert, false, "\x1b[2~", app_cursor},
                      EncodeCase{Key::F1, false, "\x1bOP", app_cursor}, EncodeCase{Key::F5, false, "\x1b[15~", app_cursor},
                      EncodeCase{Key::Enter, false, "\r", app_cursor},
                      EncodeCase{Key::Up, false, "\x1b[A", app_keypad},
                      EncodeCase{Key::Kp0, false, "\x1bOp", app_keypad}, EncodeCase{Key::Kp1, false, "\x1bOq", app_keypad},
                      EncodeCase{Key::Kp3, false, "\x1bOs", app_keypad}, EncodeCase{Key::Kp5, false, "\x1bOu", app_keypad},
                      EncodeCase{Key::Kp7, false, "\x1bOw", app_keypad}, EncodeCase{Key::Kp9, false, "\x1bOy", app_keypad},
                      EncodeCase{Key::KpDecimal, false, "\x1bOn", app_keypad},
                      EncodeCase{Key::KpPlus, false, "\x1bOk", app_keypad},
                      EncodeCase{Key::KpMinus, false, "\x1bOm", app_keypad},
                      EncodeCase{Key::KpMultiply, false, "\x1bOj", app_keypad},
                      EncodeCase{Key::KpDivide, false, "\x1bOo", app_keypad},
                      EncodeCase{Key::Enter, false, "\r", app_keypad}),
    encode_case_name);

// Builds a frame that carries only key events; pointer, buttons and wheel keep their defaults.
FrameInput frame(std::vector<InputEvent> events) {
  FrameInput f;
  f.events = std::move(events);
  return f;
}

// One frame's events and the bytes gather_key_input must give for them, in event order.
struct GatherCase {
  const char* name;
  std::vector<InputEvent> events;
  std::string bytes;
};

// Uses the overload of gather_key_input without modes, so these cases show the behaviour with no
// mode set.
class GatherKeys : public ::testing::TestWithParam<GatherCase> {};

// The frame is rebuilt from a copy of the events on every run, so a case's stored events are never
// moved from.
TEST_P(GatherKeys, GivesTheBytesInEventOrder) {
  EXPECT_EQ(gather_key_input(frame(GetParam().events)), GetParam().bytes);
}

// Like GatherCase, plus the modes passed explicitly as gather_key_input's second argument.
struct ModeGatherCase {
  const char* name;
  KeyModes modes;
  std::vector<InputEvent> events;
  std::string bytes;
};

// Lets gtest print a failing case by its name instead of by its raw bytes.
std::ostream& operator<<(std::ostream& os, const ModeGatherCase& c) { return os << c.name; }

class GatherKeysInModes : public ::testing::TestWithParam<ModeGatherCase> {};

TEST_P(GatherKeysInModes, GivesTheBytesTheModesAskFor) {
  EXPECT_EQ(gather_key_input(frame(GetParam().events), GetParam().modes), GetParam().bytes);
}

// With bracketed paste on, a paste is wrapped in "\x1b[200~" and "\x1b[201~"; the cases below show
// that end markers inside the paste are removed, repeatedly, until none is left, while start
// markers are kept.
constexpr KeyModes bracketed{.bracketed_paste = true};

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, GatherKeysInModes,
    ::testing::Values(
        ModeGatherCase{"bracketed_paste_wrapped", bracketed, {{InputEvent::Paste{"one\ntwo"}}},
                       "\x1b[200~one\rtwo\x1b[201~"},
        ModeGatherCase{"bracketed_empty_paste", bracketed, {{InputEvent::Paste{""}}}, "\x1b[200~\x1b[201~"},
        ModeGatherCase{"pasted_end_marker_removed", bracketed, {{InputEvent::Paste{"a\x1b[201~b\n"}}},
                       "\x1b[200~ab\r\x1b[201~"},
        ModeGatherCase{"end_marker_made_by_removing_one_removed", bracketed,
                       {{InputEvent::Paste{"\x1b[20\x1b[201~1~x"}}}, "\x1b[200~x\x1b[201~"},
        ModeGatherCase{"start_marker_kept", bracketed, {{InputEvent::Paste{"\x1b[200~"}}},
                       "\x1b[200~\x1b[200~\x1b[201~"},
        ModeGatherCase{"keys_around_a_paste_bare", bracketed,
                       {{InputEvent::Text{"a"}}, {InputEvent::Paste{"b"}}, {KeyPress{Key::Enter}}},
                       "a\x1b[200~b\x1b[201~\r"},
        ModeGatherCase{"app_cursor_arrows", app_cursor, {{KeyPress{Key::Up}}, {KeyPress{Key::End}}}, "\x1bOA\x1bOF"},
        ModeGatherCase{"app_keypad_sends_sequence_not_text", app_keypad,
                       {{KeyPress{Key::Kp1}}, {InputEvent::Text{"1"}}, {KeyPress{Key::KpPlus}}, {InputEvent::Text{"+"}}},
                       "\x1bOq\x1bOk"},
        ModeGatherCase{"app_keypad_keeps_other_text", app_keypad,
                       {{KeyPress{Key::Kp1}}, {InputEvent::Text{"x"}}, {InputEvent::Text{"1"}}}, "\x1bOqx1"},
        ModeGatherCase{"keypad_text_without_the_mode", {}, {{KeyPress{Key::Kp1}}, {InputEvent::Text{"1"}}}, "1"}),
    [](const ::testing::TestParamInfo<ModeGatherCase>& param_info) { return std::string(param_info.param.name); });
// clang-format on

INSTANTIATE_TEST_SUITE_P(
    Events, GatherKeys,
    ::testing::Values(
        GatherCase{"copy", {{InputEvent::Copy{}}}, "\x03"}, GatherCase{"cut", {{InputEvent::Cut{}}}, "\x18"},
        GatherCase{"ctrl_a", {{KeyPress{Key::A, true}}}, "\x01"},
        GatherCase{"ctrl_z", {{KeyPress{Key::Z, true}}}, "\x1a"},
        GatherCase{"ctrl_shift_a", {{KeyPress{.key = Key::A, .ctrl = true, .shift = true}}}, "\x01"},
        GatherCase{"command_b", {{KeyPress{.key = Key::B, .command = true}}}, "\x02"},
        GatherCase{"ctrl_repeat", {{KeyPress{.key = Key::D, .ctrl = true, .repeat = true}}}, "\x04"},
        GatherCase{"ctrl_digit", {{KeyPress{Key::Digit2, true}}}, ""},
        GatherCase{"ctrl_arrow", {{KeyPress{Key::Up, true}}}, ""},
        GatherCase{"ctrl_space", {{KeyPress{Key::Space, true}}}, ""},
        GatherCase{"shift_tab", {{KeyPress{.key = Key::Tab, .shift = true}}}, "\x1b[Z"},
        GatherCase{
            "repeat_arrow", {{KeyPress{Key::Left}}, {KeyPress{.key = Key::Left, .repeat = true}}}, "\x1b[D\x1b[D"},
        GatherCase{"release_nothing", {{InputEvent::KeyRelease{Key::Enter}}}, ""},
        GatherCase{"letter_press_nothing", {{KeyPress{Key::Q}}}, ""},
        GatherCase{"paste_lf_to_cr", {{InputEvent::Paste{"one\ntwo"}}}, "one\rtwo"},
        GatherCase{"paste_no_brackets", {{InputEvent::Paste{"\x1b[201~x\n"}}}, "\x1b[201~x\r"},
        GatherCase{"text_utf8",
                   {{InputEvent::Text{"h\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"}}},
                   "h\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        GatherCase{"text_drops_controls",
                   {{InputEvent::Text{"a\tb\x7f"
                                      "c\x01\xc2\x85"
                                      "d\xc2\xa0"}}},
                   "abcd\xc2\xa0"},
        GatherCase{"text_keeps_u00a0_drops_u009f", {{InputEvent::Text{"\xc2\x9f\xc2\xa0"}}}, "\xc2\xa0"},
        GatherCase{
            "in_order",
            {{InputEvent::Text{"ls"}}, {KeyPress{Key::Enter}}, {InputEvent::Paste{"a\nb"}}, {InputEvent::Copy{}}},
            "ls\ra\rb\x03"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

using Kind = OnScreenKey::Kind;

// A typed tap sends its text as written, even when that text is an escape sequence.
OnScreenKey typed(std::string text) { return {Kind::TypedText, std::move(text), Key::Other}; }
// A Ctrl tap carries its character as text; the cases below show which characters give a control
// byte and which give nothing.
OnScreenKey ctrl(std::string character) { return {Kind::CtrlChar, std::move(character), Key::Other}; }
// A plain key tap carries no text; only its Key value decides the bytes.
OnScreenKey tapped(Key key) { return {Kind::Key, {}, key}; }

// Every tap of the on-screen keyboard, with the bytes a running program reads from it.
TEST(EncodeScreenKey, GivesTheBytesOfEachTap) {
  // Each tap paired with the exact bytes expected, where an empty string means the tap sends
  // nothing.
  struct Case {
    OnScreenKey key;
    std::string bytes;  // empty: nothing is sent
  };
  // Ctrl letters map to 1 to 26 in either case ("c" and "C" both give "\x03"); "@" and space give
  // NUL, and "[", "\\" and "]" give 0x1b to 0x1d. Digits, "^", "`", "{", non-ASCII text and empty
  // text give nothing.
  const Case cases[] = {
      {typed("a"), "a"},
      {typed("h\xc3\xa9"), "h\xc3\xa9"},
      {typed("\x1b[A"), "\x1b[A"},  // a layout's text is typed as written
      {typed(""), ""},
      {ctrl("a"), "\x01"},
      {ctrl("c"), "\x03"},
      {ctrl("C"), "\x03"},
      {ctrl("z"), "\x1a"},
      {ctrl("Z"), "\x1a"},
      {ctrl("@"), std::string(1, '\0')},
      {ctrl(" "), std::string(1, '\0')},
      {ctrl("["), "\x1b"},
      {ctrl("\\"), "\x1c"},
      {ctrl("]"), "\x1d"},
      {ctrl("1"), ""},
      {ctrl("^"), ""},
      {ctrl("`"), ""},
      {ctrl("{"), ""},
      {ctrl("\xc3\xa9"), ""},
      {ctrl(""), ""},
      {tapped(Key::Space), " "},
      {tapped(Key::Escape), "\x1b"},
      {tapped(Key::Tab), "\t"},  // Shift is a latch of its own, never held
      {tapped(Key::Backspace), "\x7f"},
      {tapped(Key::Enter), "\r"},
      {tapped(Key::Up), "\x1b[A"},
      {tapped(Key::Down), "\x1b[B"},
      {tapped(Key::Right), "\x1b[C"},
      {tapped(Key::Left), "\x1b[D"},
      {tapped(Key::Insert), "\x1b[2~"},
      {tapped(Key::Delete), "\x1b[3~"},
      {tapped(Key::Home), "\x1b[H"},
      {tapped(Key::End), "\x1b[F"},
      {tapped(Key::PageUp), "\x1b[5~"},
      {tapped(Key::PageDown), "\x1b[6~"},
      {tapped(Key::F1), "\x1bOP"},
      {tapped(Key::F4), "\x1bOS"},
      {tapped(Key::F5), "\x1b[15~"},
      {tapped(Key::F12), "\x1b[24~"},
      {tapped(Key::Other), ""},
      {{Kind::Key, "x", Key::Other}, ""},  // a key's text is not typed
  };
  // Checks every case instead of stopping at the first failure, and prints kind, text and key as
  // numbers, since OnScreenKey has no printer of its own.
  for (const Case& c : cases) {
    EXPECT_EQ(encode_screen_key(c.key), c.bytes) << "kind " << static_cast<int>(c.key.kind) << " text \"" << c.key.text
                                                 << "\" key " << static_cast<int>(c.key.key);
  }
}

// The on-screen keyboard's arrows follow the program's cursor-key mode like the real ones.
TEST(EncodeScreenKey, ArrowsFollowApplicationCursorMode) {
  // With application cursor mode the arrows and Home switch to the "\x1bO" forms, while PageDown
  // keeps its "\x1b[" form.
  EXPECT_EQ(encode_screen_key(tapped(Key::Up), app_cursor), "\x1bOA");
  EXPECT_EQ(encode_screen_key(tapped(Key::Home), app_cursor), "\x1bOH");
  EXPECT_EQ(encode_screen_key(tapped(Key::PageDown), app_cursor), "\x1b[6~");
  // Without modes, the same tap gives the normal cursor sequence, so the mode and not the tap
  // decides the form.
  EXPECT_EQ(encode_screen_key(tapped(Key::Up)), "\x1b[A");
}

}  // namespace
}  // namespace quill::term
