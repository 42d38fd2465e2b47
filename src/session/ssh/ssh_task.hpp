#pragma once
// The SSH session task and its parts, for the session's own code and its tests. Includes Asio:
// keep it out of widely included headers.

// Standard headers first, so Asio configures itself the same way in every translation unit.
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <expected>
#include <limits>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "session/event_channel.hpp"
#include "session/events.hpp"
#include "session/ssh/handler.hpp"
#include "session/ssh/params.hpp"
#include "session/ssh/send_gate.hpp"
#include "session/ssh/session_end.hpp"

namespace quill::session::ssh {

// The unbounded command channel from the shell to the task. Senders push from any thread; the
// task takes everything queued on its strand and sleeps on `wakeup`, which every push cancels.
// (Asio's own channel loses its buffering once a waiting receive is cancelled, so the task
// could not wait on it together with the socket.)
class CommandChannel : public std::enable_shared_from_this<CommandChannel> {
public:
    explicit CommandChannel(asio::strand<asio::io_context::executor_type> strand)
        : strand_(std::move(strand)), wakeup_(strand_) {}

    // Any thread. False once closed.
    bool push(SessionCommand command);
    // Any thread: no more commands; the task sees it after those already queued.
    void close();
    // Any thread: wakes the task from its sleep without a command (the window took output).
    void wake();

    // Strand only: the next command, or nothing when none is queued.
    std::optional<SessionCommand> take();
    // Strand only: closed and drained.
    bool finished();
    // Strand only: the timer a waiting task sleeps on.
    asio::steady_timer& wakeup() { return wakeup_; }

private:
    asio::strand<asio::io_context::executor_type> strand_;
    asio::steady_timer wakeup_;
    std::mutex mutex_;
    std::deque<SessionCommand> queue_;
    bool closed_ = false;
};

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
