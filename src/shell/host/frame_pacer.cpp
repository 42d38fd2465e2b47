#include "shell/host/frame_pacer.hpp"

#include <algorithm>

namespace quill::shell {

void FramePacer::repaint_by(Clock::time_point at) {
    if (!deadline_ || at < *deadline_) deadline_ = at;
}

std::optional<FramePacer::Clock::time_point> FramePacer::output_due() const {
    if (!output_) return std::nullopt;
    if (!last_shown_) return Clock::time_point::min();
    // An answer is drawn as soon as it comes; what comes after that is paced again.
    if (last_input_ && *last_shown_ < *last_input_ + answer_time) return Clock::time_point::min();
    return *last_shown_ + flood_interval();
}

bool FramePacer::due(Clock::time_point now) const {
    if (at_once_) return true;
    if (deadline_ && *deadline_ <= now) return true;
    const auto output = output_due();
    return output && *output <= now;
}

int FramePacer::wait_ms(Clock::time_point now) const {
    if (due(now)) return 0;
    std::optional<Clock::time_point> next = deadline_;
    if (const auto output = output_due()) next = next ? std::min(*next, *output) : *output;
    if (!next) return -1;
    // Rounded up: a wake a little early would find nothing due and wait again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
    return static_cast<int>(std::clamp<long long>(left, 1, 24 * 60 * 60 * 1000));
}

void FramePacer::shown(Clock::duration rendering) {
    last_shown_ = drawing_since_;
    // Smoothed over a few frames: one slow frame (a page of new glyphs) does not halve the pace
    // for long, while a window made larger slows it within a few frames.
    const Clock::duration cost = std::max(rendering, Clock::duration::zero());
    frame_cost_ = (3 * frame_cost_ + cost) / 4;
}

FramePacer::Clock::duration FramePacer::flood_interval() const {
    return std::clamp<Clock::duration>(flood_share * frame_cost_, shortest_flood_interval, longest_flood_interval);
}

void FramePacer::drawing(Clock::time_point now) {
    drawing_since_ = now;
    at_once_ = false;
    output_ = false;
    if (deadline_ && *deadline_ <= now) deadline_.reset();
}

}  // namespace quill::shell
