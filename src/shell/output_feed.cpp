/*
 * Feeds a session's queued output events into the terminal until a deadline passes, and gathers
 * everything from the first non-output event on so the caller can handle it.
 */
#include "shell/output_feed.hpp"

namespace quill::shell {

FedOutput feed_queued_output(session::EventReceiver& events, term::TermParser& parser, term::TermScreen& screen,
                             std::chrono::steady_clock::time_point until) {
    using session::SessionEvent;
    FedOutput fed;
    while (auto event = events.try_recv()) {
        auto* output = event->get_if<SessionEvent::Output>();
        if (output == nullptr) {
            // Draining the rest keeps later output behind that event, in arrival order, rather
            // than feeding it ahead.
            fed.rest.push_back(std::move(*event));
            while (auto later = events.try_recv()) fed.rest.push_back(std::move(*later));
            return fed;
        }
        term::feed(parser, screen, output->bytes);
        // Checked after each event, so that every frame takes at least one.
        if (std::chrono::steady_clock::now() >= until) {
            // Tells the caller whether events are still queued, so it can schedule another frame.
            fed.more_queued = events.waiting();
            return fed;
        }
    }
    return fed;
}

}  // namespace quill::shell
