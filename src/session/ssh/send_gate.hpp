#pragma once
// SendGate: lets an aborted session fall silent at once. Every event of an SSH session passes
// through it; once closed (when the shell releases the session's input) nothing more is sent,
// even by a task that is running on another thread at that moment.

#include <memory>
#include <mutex>

#include "session/event_channel.hpp"

namespace quill::session::ssh {

class SendGate {
public:
    // Sends unless closed; returns whether it sent.
    bool send(const EventSender& sender, SessionEvent event) {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        sender.send(std::move(event));
        return true;
    }
    // After this returns no send gets through.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

private:
    mutable std::mutex mutex_;
    bool closed_ = false;
};

}  // namespace quill::session::ssh
