#include "session/ssh/keepalive.hpp"

// Asio's inlined scheduler code trips this middle-end warning; it is not ours to fix.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include <libssh/server.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>

#include "session/ssh/libssh.hpp"

namespace quill::session::ssh {

using namespace asio::experimental::awaitable_operators;

// Sends a keepalive unless one is still unanswered. The library takes in the answer to the
// previous one only on its next call, which then sends nothing: the first call here takes in
// that answer, the second sends. While one is unanswered, both calls only look for its answer.
void send_keepalive(ssh_session session) {
    ssh_send_keepalive(session);
    ssh_send_keepalive(session);
}

std::unexpected<SessionEnd> keepalive_timed_out() { return end_with(SessionEnd::transport("keepalive timed out")); }

// Waits for the socket as `wait_socket` does, no longer than the keepalive allows. False once
// its limit is reached.
asio::awaitable<bool> wait_alive(Socket& socket, ssh_session session, Keepalive& keepalive) {
    if (keepalive.due()) co_return keepalive.expire(session);
    Timer timer(co_await asio::this_coro::executor);
    timer.expires_at(keepalive.deadline());
    auto woke = co_await (wait_socket(socket, session) || timer.async_wait());
    if (woke.index() == 0) {
        if (std::get<0>(woke)) keepalive.heard();
        co_return true;
    }
    co_return !keepalive.due() || keepalive.expire(session);
}

}  // namespace quill::session::ssh
