#pragma once
// Connecting to the server: the name lookup and the TCP connect, together within a time limit.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "session/ssh/name_lookup.hpp"
#include "session/ssh/ssh_io.hpp"

namespace quill::session::ssh {

// How a connect attempt ended: connected, or the text that `Unreachable` carries.
using Connected = std::expected<void, std::string>;

// The addresses of `host`, unless `deadline` passes first.
asio::awaitable<std::expected<Endpoints, std::string>> lookup_before(const std::string& host, std::uint16_t port,
                                                                     Clock::time_point deadline);

// Connects to the first of `endpoints` that answers, before `deadline`. The deadline closes the
// socket, since a pending connect is not reliably cancelled otherwise and the kernel would keep
// trying for minutes.
asio::awaitable<Connected> connect_before(Socket& socket, const Endpoints& endpoints, Clock::time_point deadline);

// Connects to the first address of `host` that answers, the name lookup included, within
// `limit`.
asio::awaitable<Connected> connect_within(Socket& socket, const std::string& host, std::uint16_t port,
                                          std::chrono::milliseconds limit);

}  // namespace quill::session::ssh
