// The frame's input from SDL events: events sent through SDL's own queue (events subsystem
// only, no window) and collected as the window loop does.

#include <gtest/gtest.h>

#include <cstring>

#include "shell/host/sdl_input.hpp"
#include "term/input/keys.hpp"

namespace quill::shell {
namespace {

using term::InputEvent;
using term::Key;

// The collector reads the clipboard through the lambda below, which is called when a paste is
// collected; tests change `clipboard` before sending events.
class SdlInput : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }

    // Sends the events through SDL's queue and collects what comes out, like one frame.
    term::FrameInput frame(std::initializer_list<SDL_Event> events) {
        // All events are queued first, and then the whole queue is drained into the collector, as
        // one frame of the window loop.
        for (SDL_Event e : events) EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        SDL_Event e;
        while (SDL_PollEvent(&e) != 0) collector.add(e);
        // take() hands over the frame's input; the tests show events, presses and wheel steps
        // starting over for the next frame, while the pointer position and a held Shift carry on.
        return collector.take();
    }

    // Mixed CR LF and LF line ends, to check that the paste turns them all into LF.
    std::string clipboard = "one\r\ntwo\nthree";
    SdlInputCollector collector{[this]() -> std::optional<std::string> {
        // An empty clipboard is reported as nothing at all, which EmptyClipboardPastesNothing
        // relies on.
        if (clipboard.empty()) return std::nullopt;
        return clipboard;
    }};
};

// Only the key symbol, modifiers and repeat flag are set; the scancode stays zero, and a nonzero
// repeat marks an auto-repeated press.
SDL_Event key(Uint32 type, SDL_Keycode sym, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}
SDL_Event down(SDL_Keycode sym, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) { return key(SDL_KEYDOWN, sym, mod, repeat); }
SDL_Event up(SDL_Keycode sym, Uint16 mod = KMOD_NONE) { return key(SDL_KEYUP, sym, mod); }

SDL_Event text(const char* s) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // strncpy copies one byte short of the buffer, and the last byte stays zero from e{}, so the
    // text is always terminated.
    std::strncpy(e.text.text, s, sizeof e.text.text - 1);
    return e;
}

SDL_Event motion(int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.which = which;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event button(Uint32 type, Uint8 b, int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = type;
    e.button.which = which;
    e.button.button = b;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// preciseY holds the fractional step, and y is the same value cut to a whole number, as SDL fills
// both.
SDL_Event wheel(float y, Uint32 direction = SDL_MOUSEWHEEL_NORMAL) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.preciseY = y;
    e.wheel.y = static_cast<Sint32>(y);
    e.wheel.direction = direction;
    return e;
}

SDL_Event finger(Uint32 type, SDL_FingerID id) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    return e;
}

// Ctrl with C, X and V become Copy, Cut and Paste, the other keys stay key events, releases add
// nothing to the bytes, and the pasted line ends go out as CR; the byte string is split after
// "\x03" because C would otherwise read "\x03a" as one longer hex escape.
TEST_F(SdlInput, ClipboardCommandsAndKeysInOrder) {
    const term::FrameInput f =
        frame({down(SDLK_c, KMOD_LCTRL), up(SDLK_c), text("a"), down(SDLK_x, KMOD_RCTRL), down(SDLK_v, KMOD_LCTRL),
               down(SDLK_TAB, KMOD_LSHIFT), down(SDLK_a, KMOD_LCTRL, 1), up(SDLK_a, KMOD_LCTRL)});
    ASSERT_EQ(f.events.size(), 8u);
    EXPECT_TRUE(std::holds_alternative<InputEvent::Copy>(f.events[0].value));
    EXPECT_EQ(std::get<InputEvent::KeyRelease>(f.events[1].value).key, Key::C);
    EXPECT_EQ(std::get<InputEvent::Text>(f.events[2].value).text, "a");
    EXPECT_TRUE(std::holds_alternative<InputEvent::Cut>(f.events[3].value));
    // The clipboard's CR LF line ends come through as plain LF.
    EXPECT_EQ(std::get<InputEvent::Paste>(f.events[4].value).text, "one\ntwo\nthree");
    const auto& tab = std::get<InputEvent::KeyPress>(f.events[5].value);
    EXPECT_EQ(tab.key, Key::Tab);
    EXPECT_TRUE(tab.shift);
    EXPECT_FALSE(tab.ctrl);
    const auto& ctrl_a = std::get<InputEvent::KeyPress>(f.events[6].value);
    EXPECT_EQ(ctrl_a.key, Key::A);
    EXPECT_TRUE(ctrl_a.ctrl);
    EXPECT_TRUE(ctrl_a.repeat);
    EXPECT_EQ(std::get<InputEvent::KeyRelease>(f.events[7].value).key, Key::A);
    // And the bytes the program would get.
    EXPECT_EQ(term::gather_key_input(f),
              "\x03"
              "a\x18one\rtwo\rthree\x1b[Z\x01");
    // The next frame starts empty.
    EXPECT_TRUE(frame({}).events.empty());
}

// Text that comes while Ctrl is down is dropped, so only the "2" typed after Ctrl's release
// reaches the program; the Ctrl+1 press itself gives no bytes either.
TEST_F(SdlInput, TextTypedWithCtrlHeldIsNotText) {
    const term::FrameInput f = frame(
        {down(SDLK_LCTRL, KMOD_LCTRL), down(SDLK_1, KMOD_LCTRL), text("1"), up(SDLK_LCTRL, KMOD_NONE), text("2")});
    EXPECT_EQ(term::gather_key_input(f), "2");
}

TEST_F(SdlInput, EmptyClipboardPastesNothing) {
    clipboard.clear();
    EXPECT_TRUE(frame({down(SDLK_v, KMOD_LCTRL)}).events.empty());
}

// Every function key from F13 up maps to Key::F13, and keys with no entry, such as Shift or the
// semicolon, map to Key::Other.
TEST_F(SdlInput, KeyCodes) {
    EXPECT_EQ(key_from_sdl(SDLK_UP), Key::Up);
    EXPECT_EQ(key_from_sdl(SDLK_RETURN), Key::Enter);
    EXPECT_EQ(key_from_sdl(SDLK_KP_ENTER), Key::Enter);
    EXPECT_EQ(key_from_sdl(SDLK_F1), Key::F1);
    EXPECT_EQ(key_from_sdl(SDLK_F12), Key::F12);
    EXPECT_EQ(key_from_sdl(SDLK_F13), Key::F13);
    EXPECT_EQ(key_from_sdl(SDLK_F24), Key::F13);
    EXPECT_EQ(key_from_sdl(SDLK_z), Key::Z);
    EXPECT_EQ(key_from_sdl(SDLK_0), Key::Digit0);
    EXPECT_EQ(key_from_sdl(SDLK_9), Key::Digit9);
    EXPECT_EQ(key_from_sdl(SDLK_PAGEDOWN), Key::PageDown);
    EXPECT_EQ(key_from_sdl(SDLK_LSHIFT), Key::Other);
    EXPECT_EQ(key_from_sdl(SDLK_SEMICOLON), Key::Other);
}

// shift_held follows the Shift key's own down and up, not a single event, so an empty frame in
// between still reports it held.
TEST_F(SdlInput, ShiftHeldFollowsTheShiftKeys) {
    EXPECT_TRUE(frame({down(SDLK_LSHIFT, KMOD_LSHIFT)}).shift_held);
    EXPECT_TRUE(frame({}).shift_held);  // still down
    EXPECT_FALSE(frame({up(SDLK_LSHIFT, KMOD_NONE)}).shift_held);
}

// pointer is the last known position (the release at 12, 22), interaction is where the press
// happened (11, 21), the flags are indexed by button (0 left, 2 right), and a flipped wheel step
// is reversed, so 1 becomes -1.
TEST_F(SdlInput, PointerButtonsAndWheel) {
    term::FrameInput f =
        frame({motion(10, 20), button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 11, 21),
               button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 12, 22), wheel(1.5f), wheel(1, SDL_MOUSEWHEEL_FLIPPED)});
    EXPECT_EQ(f.pointer, (term::Point{12, 22}));
    EXPECT_EQ(f.interaction, (term::Point{11, 21}));
    EXPECT_TRUE(f.pressed[0]);
    EXPECT_FALSE(f.pressed[2]);
    EXPECT_TRUE(f.released[2]);
    ASSERT_EQ(f.wheel.size(), 2u);
    EXPECT_EQ(f.wheel[0].dy, 1.5f);
    EXPECT_EQ(f.wheel[0].unit, term::WheelUnit::Line);
    EXPECT_EQ(f.wheel[1].dy, -1.0f);
    EXPECT_FALSE(f.touch_active);
    EXPECT_FALSE(f.pointer_over_layer);

    // Presses and wheel last one frame; the position stays known.
    f = frame({});
    EXPECT_FALSE(f.any_pressed());
    EXPECT_FALSE(f.any_released());
    EXPECT_TRUE(f.wheel.empty());
    EXPECT_EQ(f.pointer, (term::Point{12, 22}));
}

// While a button is held, leaving the window keeps the pointer; after the release, a leave clears
// the pointer, but the place of the last interaction is kept.
TEST_F(SdlInput, LeavingTheWindowForgetsThePointerUnlessAButtonIsHeld) {
    SDL_Event leave{};
    leave.type = SDL_WINDOWEVENT;
    leave.window.event = SDL_WINDOWEVENT_LEAVE;
    frame({button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 5, 5)});
    EXPECT_TRUE(frame({leave}).pointer);
    frame({button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 5, 5)});
    const term::FrameInput f = frame({leave});
    EXPECT_FALSE(f.pointer);
    EXPECT_EQ(f.interaction, (term::Point{5, 5}));
}

// touch_active stays set while a finger is down, covers the frame of the lift, and clears in the
// frame after it.
TEST_F(SdlInput, TouchIsActiveWhileAFingerIsDownAndForATapWithinOneFrame) {
    EXPECT_TRUE(
        frame({finger(SDL_FINGERDOWN, 1), button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 3, 3, SDL_TOUCH_MOUSEID)})
            .touch_active);
    EXPECT_TRUE(frame({}).touch_active);
    // The frame of the lift still had the finger on the screen.
    EXPECT_TRUE(frame({finger(SDL_FINGERUP, 1), button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 3, 3, SDL_TOUCH_MOUSEID)})
                    .touch_active);
    EXPECT_FALSE(frame({}).touch_active);
    // A whole tap in one frame still marks its press as a touch.
    EXPECT_TRUE(frame({button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 3, 3, SDL_TOUCH_MOUSEID),
                       button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 3, 3, SDL_TOUCH_MOUSEID)})
                    .touch_active);
    // A move from the real mouse (`which` 0) leaves touch_active off.
    EXPECT_FALSE(frame({motion(1, 1)}).touch_active);
}

}  // namespace
}  // namespace quill::shell
