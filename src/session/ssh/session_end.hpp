#pragma once
// SessionEnd: why the SSH session body stopped. Every step of the body gives
// `std::expected<void, SessionEnd>` (go on, or stop with this end); the task turns the end into
// the one Ended event, or into silence when the session was aborted.

#include <expected>
#include <string>
#include <variant>

#include "session/events.hpp"

namespace quill::session::ssh {

struct SessionEnd {
    // Decided by the body itself: reported unchanged.
    struct Outcome {
        SessionOutcome outcome;
    };
    // The SSH library failed, or the program ended uncleanly; `text` says how. Whether the
    // server still answers decides between Lost and Unreachable.
    struct Transport {
        std::string text;
    };
    // Decided by the server-key check: reported unchanged.
    struct HostKey {
        SessionOutcome outcome;
    };
    // The shell released the session: nothing more is reported.
    struct Aborted {};

    std::variant<Outcome, Transport, HostKey, Aborted> value;

    static SessionEnd outcome(SessionOutcome outcome) { return {Outcome{std::move(outcome)}}; }
    static SessionEnd transport(std::string text) { return {Transport{std::move(text)}}; }
    static SessionEnd host_key(SessionOutcome outcome) { return {HostKey{std::move(outcome)}}; }
    static SessionEnd aborted() { return {Aborted{}}; }

    template <class T> bool is() const { return std::holds_alternative<T>(value); }
};

// What a step of the body gives: nothing to go on, or the end.
using Step = std::expected<void, SessionEnd>;

inline std::unexpected<SessionEnd> end_with(SessionEnd end) { return std::unexpected(std::move(end)); }
inline std::unexpected<SessionEnd> end_with(SessionOutcome outcome) {
    return end_with(SessionEnd::outcome(std::move(outcome)));
}

}  // namespace quill::session::ssh
