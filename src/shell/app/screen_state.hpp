#pragma once
// ScreenState: what the window shows: the login form, a login in progress, the live terminal,
// or a card that says why the terminal is not live.

#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "session/events.hpp"

namespace quill::shell {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

namespace state {
struct LoginScreen {};
struct Connecting {};    // a login from the form waits for Connected
struct Reconnecting {};  // a login from the remembered setup waits for Connected
struct Running {};
struct Interrupted {     // the server was unreachable
    Instant retry_at;
};
struct ConnectionLost {  // the session ended while the server still answers
    Instant retry_at;
};
struct HostKeyPrompt {   // the server's key changed (`change`) or is not a configured one
    std::string offered_fingerprint;    // fingerprint of the offered key
    std::optional<session::KeyChange> change;
    std::optional<std::string> error;  // why the last acceptance failed
    std::optional<Instant> accept_at;  // the timed acceptance
    bool was_connecting = false;       // the prompt came from a login from the form
};
struct ProgramError {    // the local program is missing or failed to start
    std::string message;
};
}  // namespace state

using ScreenState = std::variant<state::LoginScreen, state::Connecting, state::Reconnecting, state::Running,
                                 state::Interrupted, state::ConnectionLost, state::HostKeyPrompt, state::ProgramError>;

// The login states: the form is up, or a login from it waits to be connected.
inline bool in_login_states(const ScreenState& state) {
    return std::holds_alternative<state::LoginScreen>(state) || std::holds_alternative<state::Connecting>(state);
}

// `now` plus `secs` seconds; Instant::max() when the sum cannot be represented, which is never
// due.
Instant deadline_after(Instant now, std::uint64_t secs);

}  // namespace quill::shell
