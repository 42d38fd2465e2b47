#pragma once
// FramePacer: when the window loop draws its next frame. Input is drawn at once, and so is every
// frame the last one left work for (the toolkit still settling, an event held back, the app
// asking to draw again). New output is drawn at once after a quiet spell or shortly after an
// input (the program's answer to a key, the prompt after Ctrl+C), but during a flood at most once
// every flood interval, counted from the start of the last frame shown, so that drawing leaves
// the window thread to reading the output while the screen still moves on visibly. The interval
// follows what frames cost: four times what putting a frame's picture on screen took, so that
// drawing takes about a quarter of the thread at most (the output the frame took in along the
// way is reading, and does not count), and no shorter than `shortest_flood_interval` nor longer than
// `longest_flood_interval`. Repaint deadlines of the app come on time. Nothing due means
// waiting for as long as it takes: an idle window costs nothing.

#include <chrono>
#include <optional>

namespace quill::shell {

class FramePacer {
public:
    using Clock = std::chrono::steady_clock;

    // 30 ms: some 33 pictures a second while output streams in, above the 30 that look live,
    // where frames are cheap enough for that.
    static constexpr std::chrono::milliseconds shortest_flood_interval{30};
    // 100 ms: a screen held still longer than that no longer looks live, whatever frames cost.
    static constexpr std::chrono::milliseconds longest_flood_interval{100};
    // During a flood, drawing takes at most one part of this many of the window thread.
    static constexpr int flood_share = 4;
    // Output this soon after an input is the program answering it.
    static constexpr std::chrono::milliseconds answer_time{100};

    void input(Clock::time_point now) {
        at_once_ = true;
        last_input_ = now;
    }
    void draw_again() { at_once_ = true; }
    void output() { output_ = true; }
    // The app wants a frame by `at` (an animation step, a countdown, a deadline to check).
    void repaint_by(Clock::time_point at);

    // Whether a frame is to be drawn now.
    bool due(Clock::time_point now) const;
    // How long to wait for events before the next frame is due, in SDL's terms: 0 not at all,
    // -1 as long as it takes.
    int wait_ms(Clock::time_point now) const;

    // A frame is being drawn: it answers everything asked for until now.
    void drawing(Clock::time_point now);
    // The frame whose drawing began last was rendered and put on screen, which took `rendering`.
    void shown(Clock::duration rendering);
    // How long the pace holds new output back during a flood, from what frames have cost.
    Clock::duration flood_interval() const;

private:
    // When the pending output may be drawn.
    std::optional<Clock::time_point> output_due() const;

    bool at_once_ = true;  // the first frame
    bool output_ = false;
    std::optional<Clock::time_point> deadline_;
    Clock::time_point drawing_since_;
    std::optional<Clock::time_point> last_shown_;  // when the drawing of the last frame shown began
    std::optional<Clock::time_point> last_input_;
    Clock::duration frame_cost_{0};  // what frames shown lately took to draw, smoothed
};

}  // namespace quill::shell
