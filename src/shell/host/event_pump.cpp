#include "shell/host/event_pump.hpp"

#include <utility>

#include "shell/host/toolkit_rest.hpp"

namespace quill::shell {

namespace {

// The toolkit's platform layer reads keys by their place on the keyboard: its Tab is the key
// there, whatever the layout.
bool moves_focus(const SDL_Event& event) {
    return event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_TAB;
}

bool changes_button(const SDL_Event& event) {
    return event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP;
}

}  // namespace

EventPump::EventPump() : EventPump(ToolkitRest::focus_moving) {}

EventPump::EventPump(FocusMoving focus_moving) : focus_moving_(std::move(focus_moving)) {}

std::vector<SDL_Event> EventPump::take(int timeout_ms) {
    pressed_this_frame_.reset();
    button_changed_this_frame_ = false;
    pointer_moved_this_frame_ = false;
    // A focus the toolkit moves (a field the app asked for) would take the pointer's press from
    // the button it lands on: button changes wait until it has landed.
    const bool moving = focus_moving_();
    button_focus_frames_ = moving ? button_focus_frames_ + 1 : 0;
    buttons_wait_for_focus_ = moving && button_focus_frames_ <= max_focus_frames;
    if (focus_key_ && focus_frames_ < max_focus_frames && moving) {
        ++focus_frames_;
        return take_while_focus_moves();
    }
    focus_key_.reset();
    focus_frames_ = 0;
    std::vector<SDL_Event> events;
    SDL_Event event;
    for (bool first = true; next(event, first, timeout_ms); first = false) {
        if (hold_back(event)) {
            held_.push_front(event);
            break;
        }
        events.push_back(event);
    }
    return events;
}

std::vector<SDL_Event> EventPump::take_while_focus_moves() {
    for (SDL_Event event; SDL_PollEvent(&event) != 0;) held_.push_back(event);
    std::vector<SDL_Event> events;
    for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (it->type == SDL_KEYUP && it->key.keysym.scancode == *focus_key_) {
            events.push_back(*it);
            held_.erase(it);
            break;
        }
    }
    return events;
}

bool EventPump::next(SDL_Event& event, bool wait, int timeout_ms) {
    if (!held_.empty()) {
        event = held_.front();
        held_.pop_front();
        return true;
    }
    if (!wait || timeout_ms == 0) return SDL_PollEvent(&event) != 0;
    return SDL_WaitEventTimeout(&event, timeout_ms) != 0;
}

bool EventPump::hold_back(const SDL_Event& event) {
    // Everything after a key that moves the focus waits until the focus has moved.
    if (focus_key_) return true;
    if (hold_pointer(event)) return true;
    if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) return false;
    const auto code = static_cast<std::size_t>(event.key.keysym.scancode);
    if (code >= pressed_this_frame_.size()) return false;
    if (event.type == SDL_KEYUP) return pressed_this_frame_.test(code);
    pressed_this_frame_.set(code);
    if (moves_focus(event)) focus_key_ = event.key.keysym.scancode;
    return false;
}

bool EventPump::hold_pointer(const SDL_Event& event) {
    if (event.type == SDL_MOUSEMOTION) {
        if (button_changed_this_frame_) return true;
        pointer_moved_this_frame_ = true;
        return false;
    }
    if (!changes_button(event)) return false;
    if (buttons_wait_for_focus_) return true;
    // A release after a move waits too: the toolkit first sees the button held where the move
    // went (a drag that lets go of what it began on), then let go there.
    if (button_changed_this_frame_ || (event.type == SDL_MOUSEBUTTONUP && pointer_moved_this_frame_)) return true;
    button_changed_this_frame_ = true;
    return false;
}

}  // namespace quill::shell
