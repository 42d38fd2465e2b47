#pragma once
// SdlInputCollector: turns the SDL events of one frame into the frame's `term::FrameInput`.
// The window loop hands it every event it takes from SDL and takes one FrameInput per frame.
// What lasts from frame to frame (the pointer position, the last press, held buttons, fingers
// on a touch screen, Shift) is kept here; the rest starts empty every frame.

#include <SDL.h>

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "term/input/frame_input.hpp"

namespace quill::shell {

// The SDL key code as the terminal's key; keys the terminal has no use for are `Key::Other`.
term::Key key_from_sdl(SDL_Keycode code);

class SdlInputCollector {
public:
    // Reads the clipboard's text for a paste; nothing when it holds none.
    using ClipboardReader = std::function<std::optional<std::string>()>;

    // The default reader asks SDL (which needs the video subsystem).
    SdlInputCollector();
    explicit SdlInputCollector(ClipboardReader clipboard);
    // The default reader, with pointer positions given in points: the window system's
    // positions times `points_per_unit`.
    explicit SdlInputCollector(float points_per_unit);

    // One event of the current frame, in the order SDL delivered them.
    void add(const SDL_Event& event);

    // The frame's input; the next frame starts with no events.
    // `pointer_over_layer` stays false: only the frame code knows what floats where.
    term::FrameInput take();

private:
    void add_key_down(const SDL_KeyboardEvent& key);
    void add_mouse_button(const SDL_MouseButtonEvent& button, bool down);
    void add_wheel(const SDL_MouseWheelEvent& wheel);
    // Appends one event of kind E, built in place.
    template <class E, class... Args> void push(Args&&... args) {
        frame_.events.emplace_back().value.template emplace<E>(std::forward<Args>(args)...);
    }

    ClipboardReader clipboard_;
    term::FrameInput frame_;
    std::optional<term::Point> pointer_;
    std::optional<term::Point> interaction_;
    std::array<bool, term::pointer_buttons> held_{};
    std::set<SDL_FingerID> fingers_;
    bool touch_button_down_ = false;  // a button press that SDL made from a touch
    bool touch_seen_ = false;         // some touch was active during this frame
    Uint16 mods_ = KMOD_NONE;  // the modifiers as the last key event left them
    float points_per_unit_ = 1;
};

// The clipboard's text through SDL, with Windows line ends read as plain LF.
std::optional<std::string> sdl_clipboard_text();

}  // namespace quill::shell
