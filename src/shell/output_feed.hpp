#pragma once
// How much of a session's queued output one frame takes into the terminal. Output events are
// fed in arrival order until `output_feed_budget` has passed (at least one each frame); what is
// left stays queued in the session's channel for the next frame, so that a program that writes faster than the terminal
// can take it still leaves the window its frames (and a key its answer) while its output is
// shown as it comes. The first event that is not output ends the feeding: from it on, every
// event queued then is given back, in order, to be handled as one batch.

#include <chrono>
#include <vector>

#include "session/event_channel.hpp"
#include "term/parser.hpp"

namespace quill::shell {

// 16 ms of feeding and a frame's drawing: some 40 pictures a second during a flood, and most
// of the window thread's time still goes to the output.
inline constexpr std::chrono::milliseconds output_feed_budget{16};

struct FedOutput {
    std::vector<session::SessionEvent> rest;  // from the first event that is not output on
    bool more_queued = false;                 // events left queued for the next frame
};

FedOutput feed_queued_output(session::EventReceiver& events, term::TermParser& parser, term::TermScreen& screen,
                             std::chrono::steady_clock::time_point until);

}  // namespace quill::shell
