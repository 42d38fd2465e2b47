#pragma once
// EventPump: takes SDL's events one frame at a time. The toolkit sees a key as held or not once
// a frame, so a key pressed and released between two frames (a quick tap, a typed Tab or Enter)
// would never reach its widgets: such a release waits for the next frame, and every event
// after it with it, so the order stays as the user made it.

#include <SDL.h>

#include <bitset>
#include <optional>
#include <vector>

namespace quill::shell {

class EventPump {
public:
    // Waits for an event up to `timeout_ms` (0: not at all, negative: as long as it takes) unless
    // events are held back for this frame, then takes everything queued up to a held release.
    // The frame's events, in the order SDL delivered them; empty when the wait ran out.
    std::vector<SDL_Event> take(int timeout_ms);

    // Events wait for the next frame: it should be drawn at once.
    bool holding() const { return held_.has_value(); }

private:
    // Whether `event` must wait for the next frame; notes the keys pressed in this one.
    bool hold_back(const SDL_Event& event);

    std::optional<SDL_Event> held_;
    std::bitset<SDL_NUM_SCANCODES> pressed_this_frame_;
};

}  // namespace quill::shell
