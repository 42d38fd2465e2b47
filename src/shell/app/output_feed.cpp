/*
 * Moves queued output events into the terminal parser until a deadline, in two variants. The
 * in-frame variant hands back the first event that is not output together with everything queued
 * after it. The between-frames variant reports what is still waiting.
 */
#include "shell/app/output_feed.hpp"

namespace quill::shell {

namespace {

using session::SessionEvent;
using Clock = std::chrono::steady_clock;

// Feeds one output event; whether the deadline has passed after it.
bool feed_one(SessionEvent& event, term::TermParser& parser, term::TermScreen& screen, Clock::time_point until) {
    // The event must hold Output, because the get_if result is dereferenced without a check.
    term::feed(parser, screen, event.get_if<SessionEvent::Output>()->bytes);
    // The deadline is checked only after feeding, so at least one event is fed even when `until`
    // has already passed.
    return Clock::now() >= until;
}

}  // namespace

FedOutput feed_queued_output(session::EventReceiver& events, term::TermParser& parser, term::TermScreen& screen,
                             Clock::time_point until) {
    FedOutput fed;
    while (auto event = events.try_recv()) {
        if (!event->is<SessionEvent::Output>()) {
            // From here, everything still queued goes into `rest` in order, and more_queued stays
            // false.
            fed.rest.push_back(std::move(*event));
            while (auto later = events.try_recv()) fed.rest.push_back(std::move(*later));
            return fed;
        }
        if (feed_one(*event, parser, screen, until)) {
            // The deadline cut the feeding short, so report whether any event of either kind is
            // still waiting.
            fed.more_queued = events.next() != session::EventReceiver::Next::nothing;
            return fed;
        }
    }
    return fed;
}

BetweenFrames feed_output_between_frames(session::EventReceiver& events, term::TermParser& parser,
                                         term::TermScreen& screen, Clock::time_point until) {
    while (auto event = events.try_recv_output()) {
        if (feed_one(*event, parser, screen, until)) break;
    }
    switch (events.next()) {
        case session::EventReceiver::Next::nothing: return BetweenFrames::done;
        case session::EventReceiver::Next::output: return BetweenFrames::more_output;
        case session::EventReceiver::Next::other: return BetweenFrames::frame_needed;
    }
    // Reached only for a value outside the three enumerators.
    return BetweenFrames::done;
}

}  // namespace quill::shell
