#pragma once
// The SSH session task and its parts, for the session's own code and its tests. Includes Asio:
// keep it out of widely included headers.

// Standard headers first, so Asio configures itself the same way in every translation unit.
#include <chrono>
#include <optional>
#include <expected>
#include <limits>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "session/event_channel.hpp"
#include "session/ssh/command_channel.hpp"
#include "session/events.hpp"
#include "session/ssh/handler.hpp"
#include "session/ssh/params.hpp"
#include "session/ssh/send_gate.hpp"
#include "session/ssh/session_end.hpp"

namespace quill::session::ssh {

// What the task and its SshInput share.
struct SessionLink {
    asio::strand<asio::io_context::executor_type> strand;
    std::shared_ptr<CommandChannel> commands;
    std::shared_ptr<SendGate> gate = std::make_shared<SendGate>();
    // Emitted on the strand only.
    asio::cancellation_signal abort;

    explicit SessionLink(asio::io_context& context)
        : strand(asio::make_strand(context)), commands(std::make_shared<CommandChannel>(strand)) {}
};

// The reachability probe's time limit: the connect time-out, at most 3 seconds.
std::chrono::milliseconds probe_limit(std::chrono::milliseconds connect_timeout);

// Classifies an unclean end: `Lost` when a fresh TCP connection succeeds, else `Unreachable`
// with `end_text`.
asio::awaitable<SessionOutcome> probe_server(std::string end_text, const SshParams& params);

// The session body: connect, handshake, key check, login, channel, then the data pump.
asio::awaitable<SessionEnd> run_ssh_session(SshParams& params, const EventSender& events, CommandChannel& commands,
                                            std::shared_ptr<SendGate> gate);

// The whole task: runs the body and sends its one `Ended` event, unless it was aborted. An
// exception other than the abort is a fault and leaves the task.
asio::awaitable<void> ssh_session_task(SshParams params, EventSender events, std::shared_ptr<SessionLink> link);

}  // namespace quill::session::ssh
