#include "session/ssh/command_channel.hpp"

// Asio's inlined scheduler code trips this middle-end warning; it is not ours to fix.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include <asio/post.hpp>

namespace quill::session::ssh {

bool CommandChannel::push(SessionCommand command) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        queue_.push_back(std::move(command));
    }
    wake();
    return true;
}

void CommandChannel::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    wake();
}

void CommandChannel::wake() {
    // On the strand, so it cannot fall between the task's look at the queue and its wait.
    asio::post(strand_, [self = shared_from_this()] { self->wakeup_.cancel(); });
}

std::optional<SessionCommand> CommandChannel::take() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    auto command = std::move(queue_.front());
    queue_.pop_front();
    return command;
}

bool CommandChannel::finished() {
    std::lock_guard lock(mutex_);
    return closed_ && queue_.empty();
}

}  // namespace quill::session::ssh
