#pragma once
// The command channel from the shell to the SSH task. Includes Asio: keep it out of widely
// included headers.

// Standard headers first, so Asio configures itself the same way in every translation unit.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "session/ssh/params.hpp"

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

}  // namespace quill::session::ssh
