#pragma once
// The socket and timer the SSH task waits on, and its clock. Includes Asio: for the session's
// own code only.

// Standard headers first, so Asio configures itself the same way in every translation unit.
#include <chrono>

#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

namespace quill::session::ssh {

using Clock = std::chrono::steady_clock;

// The task waits on these by co_await, every result (errors too) as a tuple, so a failed or
// cancelled wait is a value to look at rather than an exception.
using AsTuple = asio::experimental::as_tuple_t<asio::use_awaitable_t<>>;
using Socket = AsTuple::as_default_on_t<asio::ip::tcp::socket>;
using Timer = AsTuple::as_default_on_t<asio::steady_timer>;

}  // namespace quill::session::ssh
