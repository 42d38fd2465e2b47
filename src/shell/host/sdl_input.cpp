#include "shell/host/sdl_input.hpp"

#include <string_view>
#include <utility>

#include "shell/host/x11_clipboard.hpp"

namespace quill::shell {

namespace {

using term::InputEvent;
using term::Key;

// SDL's button numbers as the terminal's: 0 primary, 1 middle, 2 secondary.
std::optional<std::size_t> button_index(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_MIDDLE: return 1;
        case SDL_BUTTON_RIGHT: return 2;
        default: return std::nullopt;
    }
}

// Text copied on Windows ends its lines with CR LF; a paste sends each line end once.
std::string plain_line_ends(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

Key key_from_sdl(SDL_Keycode code) {
    if (code >= SDLK_a && code <= SDLK_z) return static_cast<Key>(static_cast<int>(Key::A) + (code - SDLK_a));
    if (code >= SDLK_0 && code <= SDLK_9) {
        return static_cast<Key>(static_cast<int>(Key::Digit0) + (code - SDLK_0));
    }
    if (code >= SDLK_F1 && code <= SDLK_F12) return static_cast<Key>(static_cast<int>(Key::F1) + (code - SDLK_F1));
    if (code >= SDLK_F13 && code <= SDLK_F24) return Key::F13;
    switch (code) {
        case SDLK_UP: return Key::Up;
        case SDLK_DOWN: return Key::Down;
        case SDLK_RIGHT: return Key::Right;
        case SDLK_LEFT: return Key::Left;
        case SDLK_ESCAPE: return Key::Escape;
        case SDLK_TAB: return Key::Tab;
        case SDLK_BACKSPACE: return Key::Backspace;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return Key::Enter;
        case SDLK_KP_0: return Key::Kp0;
        case SDLK_KP_1: return Key::Kp1;
        case SDLK_KP_2: return Key::Kp2;
        case SDLK_KP_3: return Key::Kp3;
        case SDLK_KP_4: return Key::Kp4;
        case SDLK_KP_5: return Key::Kp5;
        case SDLK_KP_6: return Key::Kp6;
        case SDLK_KP_7: return Key::Kp7;
        case SDLK_KP_8: return Key::Kp8;
        case SDLK_KP_9: return Key::Kp9;
        case SDLK_KP_PERIOD: return Key::KpDecimal;
        case SDLK_KP_PLUS: return Key::KpPlus;
        case SDLK_KP_MINUS: return Key::KpMinus;
        case SDLK_KP_MULTIPLY: return Key::KpMultiply;
        case SDLK_KP_DIVIDE: return Key::KpDivide;
        case SDLK_INSERT: return Key::Insert;
        case SDLK_DELETE: return Key::Delete;
        case SDLK_HOME: return Key::Home;
        case SDLK_END: return Key::End;
        case SDLK_PAGEUP: return Key::PageUp;
        case SDLK_PAGEDOWN: return Key::PageDown;
        case SDLK_SPACE: return Key::Space;
        default: return Key::Other;
    }
}

std::optional<std::string> sdl_clipboard_text() {
    // SDL hands out its own copy (an empty one when there is nothing), ours to free.
    char* text = SDL_GetClipboardText();
    std::string copy(text != nullptr ? text : "");
    SDL_free(text);
    if (!copy.empty()) return copy;
    // On X11, SDL gives nothing for a selection its owner sends in parts; it is read again
    // with a reader that follows them.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::string_view(driver) == "x11") return x11_clipboard_text();
    return std::nullopt;
}

SdlInputCollector::SdlInputCollector() : SdlInputCollector(sdl_clipboard_text) {}

SdlInputCollector::SdlInputCollector(ClipboardReader clipboard) : clipboard_(std::move(clipboard)) {}

SdlInputCollector::SdlInputCollector(float points_per_unit) : SdlInputCollector(sdl_clipboard_text) {
    points_per_unit_ = points_per_unit;
}

void SdlInputCollector::add(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN: add_key_down(event.key); break;
        case SDL_KEYUP:
            mods_ = event.key.keysym.mod;
            push<InputEvent::KeyRelease>(key_from_sdl(event.key.keysym.sym));
            break;
        case SDL_TEXTINPUT:
            // Ctrl combinations are commands, not typing, even where the system makes a
            // character of them (Ctrl+1 still gives "1").
            if ((mods_ & KMOD_CTRL) == 0) push<InputEvent::Text>(std::string(event.text.text));
            break;
        case SDL_MOUSEMOTION:
            pointer_ = term::Point{static_cast<float>(event.motion.x) * points_per_unit_,
                                   static_cast<float>(event.motion.y) * points_per_unit_};
            if (event.motion.which == SDL_TOUCH_MOUSEID) touch_seen_ = true;
            break;
        case SDL_MOUSEBUTTONDOWN: add_mouse_button(event.button, true); break;
        case SDL_MOUSEBUTTONUP: add_mouse_button(event.button, false); break;
        case SDL_MOUSEWHEEL: add_wheel(event.wheel); break;
        case SDL_FINGERDOWN:
            fingers_.insert(event.tfinger.fingerId);
            touch_seen_ = true;
            break;
        case SDL_FINGERUP:
            fingers_.erase(event.tfinger.fingerId);
            touch_seen_ = true;
            break;
        case SDL_WINDOWEVENT:
            // Leaving the window forgets the pointer, unless a held button still drags it.
            if (event.window.event == SDL_WINDOWEVENT_LEAVE && !held_[0] && !held_[1] && !held_[2]) {
                pointer_.reset();
            }
            break;
        default: break;
    }
}

void SdlInputCollector::add_key_down(const SDL_KeyboardEvent& key) {
    const SDL_Keycode code = key.keysym.sym;
    const bool ctrl = (key.keysym.mod & KMOD_CTRL) != 0;
    mods_ = key.keysym.mod;
    // Ctrl+C, Ctrl+X and Ctrl+V are the toolkit's copy, cut and paste commands, not keys.
    if (ctrl && code == SDLK_c) {
        push<InputEvent::Copy>();
        return;
    }
    if (ctrl && code == SDLK_x) {
        push<InputEvent::Cut>();
        return;
    }
    if (ctrl && code == SDLK_v) {
        if (auto text = clipboard_()) {
            std::string plain = plain_line_ends(std::move(*text));
            if (!plain.empty()) push<InputEvent::Paste>(std::move(plain));
        }
        return;
    }
    // Every other key press, auto-repeats included. Only a Mac has a Command key; the
    // Super key of other systems belongs to the desktop.
    InputEvent::KeyPress press;
    press.key = key_from_sdl(code);
    press.ctrl = ctrl;
    press.shift = (key.keysym.mod & KMOD_SHIFT) != 0;
#if defined(__APPLE__)
    press.command = (key.keysym.mod & KMOD_GUI) != 0;
#endif
    press.repeat = key.repeat != 0;
    push<InputEvent::KeyPress>(press);
}

void SdlInputCollector::add_mouse_button(const SDL_MouseButtonEvent& button, bool down) {
    const term::Point at{static_cast<float>(button.x) * points_per_unit_, static_cast<float>(button.y) * points_per_unit_};
    pointer_ = at;
    if (button.which == SDL_TOUCH_MOUSEID) {
        touch_button_down_ = down;
        touch_seen_ = true;
    }
    auto index = button_index(button.button);
    if (!index) return;
    if (down) {
        frame_.pressed[*index] = true;
        interaction_ = at;
    } else {
        frame_.released[*index] = true;
    }
    held_[*index] = down;
}

void SdlInputCollector::add_wheel(const SDL_MouseWheelEvent& wheel) {
    // Some systems report "natural" scrolling flipped; the frame always says away-from-user.
    const float sign = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
    term::WheelEvent event;
    event.dx = sign * wheel.preciseX;
    event.dy = sign * wheel.preciseY;
    event.unit = term::WheelUnit::Line;
    frame_.wheel.push_back(event);
    if (wheel.which == SDL_TOUCH_MOUSEID) touch_seen_ = true;
}

term::FrameInput SdlInputCollector::take() {
    term::FrameInput out = std::move(frame_);
    frame_ = term::FrameInput{};
    out.pointer = pointer_;
    out.interaction = interaction_;
    // A tap may begin and end within one frame; it still counts as a touch for its press.
    out.touch_active = touch_seen_ || !fingers_.empty() || touch_button_down_;
    out.shift_held = (mods_ & KMOD_SHIFT) != 0;
    out.pointer_over_layer = false;
    touch_seen_ = false;
    return out;
}

}  // namespace quill::shell
