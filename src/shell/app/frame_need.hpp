#pragma once
// FrameNeed: what a step of the controller needs from the window, returned rather than asked
// of it, so that the controller never knows the window: nothing, the next frame at once (output
// still queued), or a frame by a deadline (a card's countdown, a timed acceptance).

#include <algorithm>
#include <chrono>
#include <optional>

namespace quill::shell {

struct FrameNeed {
    // Draw another frame at the latest after this long; zero is at once.
    std::optional<std::chrono::milliseconds> within;

    // Another frame at once.
    void at_once() { by(std::chrono::milliseconds(0)); }
    // Another frame at the latest after `delay`; the sooner of two asks holds.
    void by(std::chrono::milliseconds delay) { within = within ? std::min(*within, delay) : delay; }
};

}  // namespace quill::shell
