// Asio's inlined scheduler code trips this middle-end warning; it is not ours to fix. Set before
// any Asio header, since the warning is placed in the header's code.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "session/ssh/server_connect.hpp"

#include <memory>

#include <asio/connect.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/this_coro.hpp>

namespace quill::session::ssh {

namespace {

constexpr std::string_view timed_out_text = "timed out";
// An empty name would reach the resolver as no name at all, which means this machine.
constexpr std::string_view no_host_text = "no server name";

}  // namespace

// The addresses of `host`, unless `deadline` passes first.
asio::awaitable<std::expected<Endpoints, std::string>> lookup_before(const std::string& host, std::uint16_t port,
                                                                     Clock::time_point deadline) {
    auto executor = co_await asio::this_coro::executor;
    Timer timer(executor, deadline);
    using asio::experimental::deferred;
    auto [order, error, found, timer_error] =
        co_await asio::experimental::make_parallel_group(async_lookup(executor, host, port, deferred),
                                                         timer.async_wait(deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    (void)timer_error;
    if (order[0] == 1) co_return std::unexpected(std::string(timed_out_text));
    if (error) co_return std::unexpected(error.message());
    co_return std::move(found);
}

// Connects to the first of `endpoints` that answers, before `deadline`. The deadline closes the
// socket, since a pending connect is not reliably cancelled otherwise and the kernel would keep
// trying for minutes.
asio::awaitable<Connected> connect_before(Socket& socket, const Endpoints& endpoints, Clock::time_point deadline) {
    auto executor = co_await asio::this_coro::executor;
    struct Attempt {
        Socket* socket = nullptr;
        bool expired = false;
    };
    auto attempt = std::make_shared<Attempt>();
    attempt->socket = &socket;
    asio::steady_timer timer(executor, deadline);
    // Runs on the same strand as this coroutine; it finds the pointer cleared once we are done.
    timer.async_wait([attempt](asio::error_code error) {
        if (error || attempt->socket == nullptr) return;
        attempt->expired = true;
        asio::error_code ignored;
        attempt->socket->close(ignored);
    });
    auto [error, endpoint] = co_await asio::async_connect(socket, endpoints);
    (void)endpoint;
    attempt->socket = nullptr;
    timer.cancel();
    if (attempt->expired) co_return std::unexpected(std::string(timed_out_text));
    if (error) co_return std::unexpected(error.message());
    co_return Connected{};
}

// Connects to the first address of `host` that answers, the name lookup included, within
// `limit`.
asio::awaitable<Connected> connect_within(Socket& socket, const std::string& host, std::uint16_t port,
                                          std::chrono::milliseconds limit) {
    if (host.empty()) co_return std::unexpected(std::string(no_host_text));
    const auto deadline = Clock::now() + limit;
    auto endpoints = co_await lookup_before(host, port, deadline);
    if (!endpoints) co_return std::unexpected(std::move(endpoints.error()));
    co_return co_await connect_before(socket, *endpoints, deadline);
}

}  // namespace quill::session::ssh
