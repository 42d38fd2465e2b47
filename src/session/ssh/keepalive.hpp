#pragma once
// The keepalive of a logged-in session, and the wait for the socket that it bounds.

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "session/ssh/session_end.hpp"
#include "session/ssh/ssh_io.hpp"

namespace quill::session::ssh {

// Sends a keepalive unless one is still unanswered. The library takes in the answer to the
// previous one only on its next call, which then sends nothing: the first call here takes in
// that answer, the second sends. While one is unanswered, both calls only look for its answer.
void send_keepalive(ssh_session session);

// The keepalive and its limit, from the end of the handshake on: every interval in which
// nothing came from the server counts as one unanswered keepalive, and one more than the limit
// ends the session. Keepalives are sent only once logged in: OpenSSH answers one sent before
// with "unimplemented", which the library never takes for the reply it waits for, so it would
// not send another for the rest of the session. Until then the server owes us an answer anyway.
class Keepalive {
public:
    Keepalive(std::chrono::milliseconds interval, std::size_t limit, const ssh_counter_struct& socket_bytes)
        : interval_(interval),
          limit_(limit),
          next_(Clock::now() + interval),
          socket_bytes_(socket_bytes),
          read_(socket_bytes.in_bytes) {}

    // When the current interval ends; never while keepalives are off (interval 0).
    Clock::time_point deadline() const { return on() ? next_ : Clock::time_point::max(); }
    bool due() const { return on() && Clock::now() >= next_; }
    // Something came from the server.
    void heard() {
        read_ = socket_bytes_.in_bytes;
        unanswered_ = 0;
        next_ = Clock::now() + interval_;
    }
    // The interval passed with no wake from the socket: bytes the library read meanwhile (an
    // answer taken in while sending, say) count as heard; else false once the limit is reached,
    // or sends a keepalive (when logged in) and starts the next interval.
    bool expire(ssh_session session) {
        if (socket_bytes_.in_bytes != read_) {
            heard();
            return true;
        }
        if (++unanswered_ > limit_) return false;
        if (logged_in_) send_keepalive(session);
        next_ = Clock::now() + interval_;
        return true;
    }
    void logged_in() { logged_in_ = true; }

private:
    bool on() const { return interval_.count() > 0; }

    std::chrono::milliseconds interval_;
    std::size_t limit_;
    Clock::time_point next_;
    const ssh_counter_struct& socket_bytes_;
    std::uint64_t read_;
    std::size_t unanswered_ = 0;
    bool logged_in_ = false;
};

// The end of a session whose server stopped answering its keepalives.
std::unexpected<SessionEnd> keepalive_timed_out();

// Waits for the socket as `wait_socket` does, no longer than the keepalive allows. False once
// its limit is reached.
asio::awaitable<bool> wait_alive(Socket& socket, ssh_session session, Keepalive& keepalive);

}  // namespace quill::session::ssh
