/*
 * Collects one frame's SDL events. It stops at the release of a key pressed earlier in the same
 * frame, and keeps that release as the first event of the next call.
 */
#include "shell/event_pump.hpp"

namespace quill::shell {

std::vector<SDL_Event> EventPump::take(int timeout_ms) {
    std::vector<SDL_Event> events;
    // Each call starts a new frame, so no key counts as pressed yet.
    pressed_this_frame_.reset();
    SDL_Event event;
    bool have = false;
    if (held_) {
        event = *held_;
        held_.reset();
        have = true;
    } else {
        have = (timeout_ms == 0 ? SDL_PollEvent(&event) : SDL_WaitEventTimeout(&event, timeout_ms)) != 0;
    }
    while (have) {
        if (hold_back(event)) {
            held_ = event;
            break;
        }
        events.push_back(event);
        have = SDL_PollEvent(&event) != 0;
    }
    return events;
}

bool EventPump::hold_back(const SDL_Event& event) {
    if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) return false;
    const auto code = static_cast<std::size_t>(event.key.keysym.scancode);
    if (code >= pressed_this_frame_.size()) return false;
    // A release waits only if its press came in this same frame.
    if (event.type == SDL_KEYUP) return pressed_this_frame_.test(code);
    pressed_this_frame_.set(code);
    return false;
}

}  // namespace quill::shell
