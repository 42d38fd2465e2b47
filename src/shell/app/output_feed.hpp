#pragma once
// How a session's queued output gets into the terminal. Output is taken in as it comes, between
// frames as well as in them, so that the frame pace holds back only the drawing and never the
// reading. Either way output events are fed in arrival order until a deadline has passed (at
// least one each time); what is left stays queued in the session's channel for the next turn,
// so that a program that writes faster than the terminal can take it still leaves the window
// its frames, and a key its answer. In a frame, the first event that is not output ends the
// feeding: from it on, every event queued then is given back, in order, to be handled as one
// batch; between frames such an event is left first in the queue for the next frame.

#include <chrono>
#include <vector>

#include "session/event_channel.hpp"
#include "term/parser.hpp"

namespace quill::shell {

// 16 ms of feeding and a frame's drawing: some 40 pictures a second while the terminal is
// behind a flood, and most of the window thread's time still goes to the output.
inline constexpr std::chrono::milliseconds output_feed_budget{16};

struct FedOutput {
    std::vector<session::SessionEvent> rest;  // from the first event that is not output on
    bool more_queued = false;                 // events left queued for the next frame
};

// In a frame.
FedOutput feed_queued_output(session::EventReceiver& events, term::TermParser& parser, term::TermScreen& screen,
                             std::chrono::steady_clock::time_point until);

enum class BetweenFrames {
    done,         // nothing queued
    more_output,  // output left for right after
    frame_needed  // an event that is not output waits for a frame
};

BetweenFrames feed_output_between_frames(session::EventReceiver& events, term::TermParser& parser,
                                         term::TermScreen& screen, std::chrono::steady_clock::time_point until);

}  // namespace quill::shell
