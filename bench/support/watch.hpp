#pragma once
// Waiting on what a terminal's window shows, by screenshots polled from the display: the shell's
// prompt, a band of it that holds still, a change to that band.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/display.hpp"

namespace quill::bench {

// The top band of the window, where the first row of text and the keys typed at the prompt go:
// high enough for the first row under any padding, too low to reach the fourth.
inline constexpr int top_band_height = 34;

// The colour most of the pixels have (sampled).
std::uint32_t dominant_colour(const Pixels& p);

// Whether the band shows text where the prompt's middle goes: ink (far from the dominant
// colour) between 64 and 150 pixels from the left, where no cursor on an empty line reaches.
bool shows_prompt(const Pixels& top_band);

// A copy of a band to compare later screenshots with.
struct Still {
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
    bool same(const Pixels& p) const;
};

// With QUILL_BENCH_SHOTS=DIR in the environment, the screenshot that ended a wait is kept as
// DIR/LABEL.ppm, to see what a figure was taken on.
void keep_shot(const Pixels& p, const std::string& label);

class Watch {
public:
    // `label` names the kept screenshots.
    Watch(VirtualDisplay& display, Window window, std::string label)
        : display_(display), window_(window), label_(std::move(label)) {}

    // The band `height` pixels high from `top` of the window, its full width.
    std::optional<Pixels> band(int top, int height);
    // With QUILL_BENCH_SHOTS set, the whole window as it is now, kept as LABEL-SUFFIX.
    void keep_window(const std::string& suffix);

    // The moment a screenshot first showed the prompt, or nothing by the deadline.
    std::optional<Clock::time_point> wait_for_prompt(Clock::time_point deadline);
    // The band `height` high from `top` (the top band unless told) once it has not changed for
    // `quiet`; nothing by the deadline.
    std::optional<Still> wait_until_still(std::chrono::milliseconds quiet, Clock::time_point deadline, int top = 0,
                                          int height = top_band_height);
    // The moment a screenshot of that band first differed from `before`, or nothing by the
    // deadline.
    std::optional<Clock::time_point> wait_for_change(const Still& before, Clock::time_point deadline, int top = 0,
                                                     int height = top_band_height);

private:
    VirtualDisplay& display_;
    Window window_;
    std::string label_;
};

}  // namespace quill::bench
