#include "session/event_channel.hpp"

#include <deque>
#include <mutex>
#include <optional>

namespace quill::session {

namespace detail {

struct EventQueue {
    std::mutex mutex;
    std::deque<SessionEvent> events;
    bool receiver_alive = true;
    bool senders_alive = true;
};

// Shared by every copy of one channel's EventSender; its end is the end of all senders.
struct SenderLink {
    std::shared_ptr<EventQueue> queue;
    WakeFn wake;

    SenderLink(std::shared_ptr<EventQueue> q, WakeFn w) : queue(std::move(q)), wake(std::move(w)) {}
    SenderLink(const SenderLink&) = delete;
    SenderLink& operator=(const SenderLink&) = delete;
    ~SenderLink() {
        std::lock_guard lock(queue->mutex);
        queue->senders_alive = false;
    }
};

}  // namespace detail

bool EventSender::send(SessionEvent event) const {
    if (!link_) return false;
    bool queued = false;
    {
        std::optional<SessionEvent> refused;
        {
            std::lock_guard lock(link_->queue->mutex);
            if (link_->queue->receiver_alive) {
                link_->queue->events.push_back(std::move(event));
                queued = true;
            } else {
                refused.emplace(std::move(event));
            }
        }
        // Released outside the lock: a trust question's reply may run its asker's callback.
    }
    if (link_->wake) link_->wake();
    return queued;
}

EventReceiver& EventReceiver::operator=(EventReceiver&& other) noexcept {
    if (this != &other) {
        release();
        queue_ = std::move(other.queue_);
    }
    return *this;
}

std::expected<SessionEvent, RecvError> EventReceiver::try_recv() {
    if (!queue_) return std::unexpected(RecvError::closed);
    std::lock_guard lock(queue_->mutex);
    if (queue_->events.empty()) {
        return std::unexpected(queue_->senders_alive ? RecvError::empty : RecvError::closed);
    }
    SessionEvent event = std::move(queue_->events.front());
    queue_->events.pop_front();
    return event;
}

void EventReceiver::release() {
    if (!queue_) return;
    std::deque<SessionEvent> dropped;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->receiver_alive = false;
        dropped.swap(queue_->events);
    }
    queue_.reset();
    // `dropped` is released here, outside the lock.
}

std::pair<EventSender, EventReceiver> event_channel(WakeFn wake) {
    auto queue = std::make_shared<detail::EventQueue>();
    auto link = std::make_shared<detail::SenderLink>(queue, std::move(wake));
    return {EventSender(std::move(link)), EventReceiver(std::move(queue))};
}

}  // namespace quill::session
