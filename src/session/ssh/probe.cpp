// The reachability probe: after an unclean end, whether the server still takes a connection.

// Asio's inlined scheduler code trips this middle-end warning; it is not ours to fix.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include <algorithm>

#include <asio/this_coro.hpp>

#include "session/ssh/server_connect.hpp"
#include "session/ssh/ssh_task.hpp"

namespace quill::session::ssh {

std::chrono::milliseconds probe_limit(std::chrono::milliseconds connect_timeout) {
    return std::min<std::chrono::milliseconds>(connect_timeout, std::chrono::seconds(3));
}

asio::awaitable<SessionOutcome> probe_server(std::string end_text, const SshParams& params) {
    Socket socket(co_await asio::this_coro::executor);
    const auto limit = probe_limit(params.connect_timeout);
    const auto connected = co_await connect_within(socket, params.host, params.port, limit);
    if (connected) {
        asio::error_code ignored;
        socket.close(ignored);
        co_return SessionOutcome::Lost{};
    }
    co_return SessionOutcome::Unreachable{std::move(end_text)};
}

}  // namespace quill::session::ssh
