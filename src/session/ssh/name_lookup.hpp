#pragma once
// Name lookups that a time limit can walk away from. The system's resolver cannot be stopped
// once it runs: a name server that never answers holds it for its own retry period, ten seconds
// and more. So each lookup runs as the resolver's asynchronous request (getaddrinfo_a), on
// threads the resolver owns and the process's exit ends; a waiter that is cancelled gets
// `operation_aborted` at once and goes on, and the lookup's answer is dropped when it comes.
// Nothing of the user's is on those threads but the server's name. Includes Asio: keep it out
// of widely included headers.

// Standard headers first, so Asio configures itself the same way in every translation unit.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/error.hpp>
#include <asio/execution.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>

namespace quill::session::ssh {

using Endpoints = std::vector<asio::ip::tcp::endpoint>;

namespace detail {

struct Lookup;
// How a lookup's answer reaches its waiter: called at most once, and only hands the answer over
// (posts it), so it may run with the lookup's lock held.
using LookupDone = std::move_only_function<void(asio::error_code, Endpoints)>;

// Queues the lookup of `host` with `port` on the context's lookup service; an address written
// as such is answered at once without a thread.
std::shared_ptr<Lookup> start_lookup(asio::execution_context& context, std::string host, std::uint16_t port,
                                     LookupDone done);
// The waiter gives up: it is answered with `operation_aborted` now, and nothing more.
void abandon_lookup(const std::shared_ptr<Lookup>& lookup);

}  // namespace detail

// Looks up the TCP addresses of `host` with `port`, completing with
// void(asio::error_code, Endpoints) on the handler's executor. Cancelling the operation (a time
// limit, an abort) completes it at once with `operation_aborted`.
template <class Token>
auto async_lookup(asio::any_io_executor executor, std::string host, std::uint16_t port, Token&& token) {
    auto initiate = [executor](auto handler, std::string name, std::uint16_t number) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        // The handler's executor counts the lookup as work until the answer is posted.
        auto work = asio::prefer(asio::get_associated_executor(handler, executor),
                                 asio::execution::outstanding_work.tracked);
        auto hand_over = [handler = std::move(handler), work = std::move(work)](asio::error_code error,
                                                                                Endpoints found) mutable {
            asio::post(work, [handler = std::move(handler), error, found = std::move(found)]() mutable {
                // Cancelling a finished lookup must find nothing to call.
                asio::get_associated_cancellation_slot(handler).clear();
                std::move(handler)(error, std::move(found));
            });
        };
        auto lookup = detail::start_lookup(asio::query(executor, asio::execution::context), std::move(name), number,
                                           std::move(hand_over));
        if (slot.is_connected()) {
            slot.assign([weak = std::weak_ptr<detail::Lookup>(lookup)](asio::cancellation_type) {
                if (auto pending = weak.lock()) detail::abandon_lookup(pending);
            });
        }
    };
    return asio::async_initiate<Token, void(asio::error_code, Endpoints)>(std::move(initiate), token, std::move(host),
                                                                          port);
}

}  // namespace quill::session::ssh
