#pragma once
// EventPump: takes SDL's events one frame at a time. The toolkit sees a key as held or not once
// a frame, so a key pressed and released between two frames (a quick tap, a typed Tab or Enter)
// would never reach its widgets: such a release waits for the next frame, and every event
// after it with it, so the order stays as the user made it.
// A key that moves the keyboard focus (Tab) is worked out by the toolkit over the frames after
// it, and what is typed meanwhile would reach the field the focus is leaving, or none: the events
// after such a key wait until the toolkit has moved the focus (its own release passes, so that
// the key is not held down for longer than it was). A button change waits likewise while the
// toolkit moves the focus for any reason: the item the focus lands on would take the press from
// the button under the pointer, and its release would click nothing.
// The toolkit reads the pointer once a frame too: a press and the next release in one frame would
// merge, or be taken where the pointer went after them. A frame takes one button change at most,
// with the pointer where it happened: the next change, and every event after it, waits for the
// frame after, so a tap is never lost, doubled or moved, however long a frame takes; a release
// after the pointer moved waits as well, so that a drag is seen as one before it ends. A touch
// comes as such button changes, and its finger events stay beside them.

#include <SDL.h>

#include <bitset>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace quill::shell {

class EventPump {
public:
    // Whether the toolkit is still moving the keyboard focus; by default, asks the current
    // toolkit context.
    using FocusMoving = std::function<bool()>;
    EventPump();
    explicit EventPump(FocusMoving focus_moving);

    // Waits for an event up to `timeout_ms` (0: not at all, negative: as long as it takes) unless
    // events are held back for this frame, then takes everything queued up to a held release.
    // The frame's events, in the order SDL delivered them; empty when the wait ran out.
    std::vector<SDL_Event> take(int timeout_ms);

    // Events wait for the next frame: it should be drawn at once.
    bool holding() const { return !held_.empty(); }

private:
    // The most frames the events after a focus key wait, should the toolkit never come to rest.
    static constexpr int max_focus_frames = 8;

    // While the toolkit moves the focus: only the focus key's release, from all that is queued.
    std::vector<SDL_Event> take_while_focus_moves();
    // The next event: a held one first, then SDL's; the first may be waited for.
    bool next(SDL_Event& event, bool wait, int timeout_ms);
    // Whether `event` must wait for the next frame; notes the keys pressed in this one.
    bool hold_back(const SDL_Event& event);
    // Whether a pointer event must wait: after a button change, the pointer stays where it was;
    // notes the frame's pointer moves and button changes.
    bool hold_pointer(const SDL_Event& event);

    FocusMoving focus_moving_;
    std::deque<SDL_Event> held_;
    std::bitset<SDL_NUM_SCANCODES> pressed_this_frame_;
    bool button_changed_this_frame_ = false;
    bool pointer_moved_this_frame_ = false;
    bool buttons_wait_for_focus_ = false;  // the toolkit moves the focus: button changes wait
    int button_focus_frames_ = 0;          // frames they have waited for it so far
    std::optional<SDL_Scancode> focus_key_;  // pressed: what comes after it waits for the focus
    int focus_frames_ = 0;                   // frames waited for the focus so far
};

}  // namespace quill::shell
