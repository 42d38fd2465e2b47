/*
 * Implements the channel on one mutex-guarded EventQueue, shared by the receiver and by a
 * SenderLink that all sender copies share. Senders push events under the lock and add the bytes of
 * Output events to output_bytes. The receiver's take_front subtracts those bytes and wakes the
 * room waiters, and calls the on_room watcher when the total falls back below the limit. Two flags
 * record which side is gone: the SenderLink destructor clears senders_alive, and release clears
 * receiver_alive and empties the queue.
 */
#include "session/event_channel.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace quill::session {

namespace detail {

struct EventQueue {
    std::mutex mutex;
    std::deque<SessionEvent> events;
    std::size_t output_bytes = 0;  // in the queued Output events
    std::condition_variable room;  // output taken out, or the receiver gone
    std::function<void()> on_room;  // called, with the lock held, when room comes again
    bool receiver_alive = true;
    bool senders_alive = true;
};

// Only Output events count toward the limit; every other kind weighs zero bytes.
std::size_t output_size(const SessionEvent& event) {
    const auto* output = event.get_if<SessionEvent::Output>();
    return output == nullptr ? 0 : output->bytes.size();
}

// Shared by every copy of one channel's EventSender; its end is the end of all senders.
struct SenderLink {
    std::shared_ptr<EventQueue> queue;
    WakeFn wake;

    SenderLink(std::shared_ptr<EventQueue> q, WakeFn w) : queue(std::move(q)), wake(std::move(w)) {}
    SenderLink(const SenderLink&) = delete;
    SenderLink& operator=(const SenderLink&) = delete;
    // Runs once, when the last EventSender copy goes, so that try_recv can tell closed from empty.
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
                link_->queue->output_bytes += detail::output_size(event);
                link_->queue->events.push_back(std::move(event));
                queued = true;
            } else {
                refused.emplace(std::move(event));
            }
        }
        // Released outside the lock: a trust question's reply may run its asker's callback.
    }
    // wake runs even for a refused event, and never with the channel locked.
    if (link_->wake) link_->wake();
    return queued;
}

bool EventSender::wait_for_room(std::size_t limit, std::chrono::milliseconds patience) const {
    if (!link_) return true;
    detail::EventQueue& queue = *link_->queue;
    std::unique_lock lock(queue.mutex);
    // A receiver that is gone counts as room, so the waiting reader goes on and learns of it from
    // its next send.
    const auto room = [&] { return !queue.receiver_alive || queue.output_bytes < limit; };
    return queue.room.wait_for(lock, patience, room);
}

bool EventSender::has_room() const {
    if (!link_) return true;
    std::lock_guard lock(link_->queue->mutex);
    return !link_->queue->receiver_alive || link_->queue->output_bytes < queued_output_limit;
}

void EventSender::watch_room(std::function<void()> on_room) const {
    if (!link_) return;
    std::function<void()> replaced;
    {
        std::lock_guard lock(link_->queue->mutex);
        replaced = std::exchange(link_->queue->on_room, std::move(on_room));
    }
    // Released outside the lock, as it may own what it was going to wake.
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
    return take_front();
}

std::optional<SessionEvent> EventReceiver::try_recv_output() {
    if (!queue_) return std::nullopt;
    std::lock_guard lock(queue_->mutex);
    if (queue_->events.empty() || !queue_->events.front().is<SessionEvent::Output>()) return std::nullopt;
    return take_front();
}

SessionEvent EventReceiver::take_front() {
    SessionEvent event = std::move(queue_->events.front());
    queue_->events.pop_front();
    if (const std::size_t taken = detail::output_size(event); taken > 0) {
        // on_room fires only when the total crosses the limit downward. With the 1 MiB limit,
        // taking 4 KiB from 1 MiB + 2 KiB leaves 1 MiB - 2 KiB and calls it; taking from 600 KiB
        // does not.
        const bool was_full = queue_->output_bytes >= queued_output_limit;
        queue_->output_bytes -= taken;
        // Each waiter in wait_for_room compares against its own limit, so all of them are woken
        // whenever output is taken.
        queue_->room.notify_all();
        if (was_full && queue_->output_bytes < queued_output_limit && queue_->on_room) queue_->on_room();
    }
    return event;
}

EventReceiver::Next EventReceiver::next() const {
    if (!queue_) return Next::nothing;
    std::lock_guard lock(queue_->mutex);
    if (queue_->events.empty()) return Next::nothing;
    return queue_->events.front().is<SessionEvent::Output>() ? Next::output : Next::other;
}

std::size_t EventReceiver::queued_output() const {
    if (!queue_) return 0;
    std::lock_guard lock(queue_->mutex);
    return queue_->output_bytes;
}

void EventReceiver::release() {
    if (!queue_) return;
    std::deque<SessionEvent> dropped;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->receiver_alive = false;
        // Zeroing the count together with clearing receiver_alive lets every waiter, and has_room,
        // report room at once.
        queue_->output_bytes = 0;
        // The events, including any trust question's reply, leave the queue under the lock and are
        // destroyed once the lock is released.
        dropped.swap(queue_->events);
        queue_->room.notify_all();
        if (queue_->on_room) queue_->on_room();
    }
    queue_.reset();
    // `dropped` is released here, outside the lock.
}

std::pair<EventSender, EventReceiver> event_channel(WakeFn wake) {
    auto queue = std::make_shared<detail::EventQueue>();
    auto link = std::make_shared<detail::SenderLink>(queue, std::move(wake));
    // The senders reach the queue only through the shared link, so senders_alive turns false when
    // the last sender copy is released.
    return {EventSender(std::move(link)), EventReceiver(std::move(queue))};
}

}  // namespace quill::session
