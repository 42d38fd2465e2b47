#pragma once
// The session-event channel: unbounded, many senders (session threads and handlers), one
// receiver (the window thread, which drains it without blocking). Every send calls the shell's
// wake callback so the window draws a frame and drains the channel. A session's reader asks for
// room before it reads on, so that a program writing faster than the window takes its output is
// held up where it writes (its terminal, or the SSH channel's window) instead of piling output
// up here: the local program's reader waits for room, the SSH task is told when there is room.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "session/events.hpp"

namespace quill::session {

// Asks the window to repaint. Callable from any thread; must do nothing more.
using WakeFn = std::function<void()>;

// Output queued and not yet taken by the window, beyond which a session's reader holds back: a
// program that writes faster than the window takes its output is then held up, so that Ctrl+C
// (which empties the terminal's buffers) leaves only this much still to show, a server that
// goes away is noticed as soon as its last output is shown, and memory stays bounded. Enough to
// cover a frame's drawing at full flood speed.
inline constexpr std::size_t queued_output_limit = 1024 * 1024;

namespace detail {
struct EventQueue;
struct SenderLink;
}  // namespace detail

class EventReceiver;

// The session side: copyable, every copy shares the channel and the wake callback. The channel
// counts as closed for the receiver once every copy is released.
class EventSender {
public:
    EventSender() = default;  // a sender with no channel behind it: `send` returns false
    // Queues `event` and returns true while the receiver exists; otherwise releases it at once
    // (a trust question's reply with it, which reads as a refusal) and returns false. Either way
    // `wake` is then called once on this thread. Never waits for the receiver. A default-made
    // sender drops the event and returns false.
    bool send(SessionEvent event) const;

    // Waits until the output queued and not yet received is below `limit` bytes or the receiver
    // has gone (the next send then says so), for at most `patience`; false when neither came.
    bool wait_for_room(std::size_t limit, std::chrono::milliseconds patience) const;
    // Whether the output queued and not yet received is below `queued_output_limit`, or the
    // receiver has gone. Never waits.
    bool has_room() const;
    // For a reader that must not wait: `on_room` is called each time the queued output falls
    // below `queued_output_limit` again, and when the receiver goes. It runs on the receiving
    // thread with the channel's lock held, so it must only hand over (post a wake-up) and never
    // touch the channel. One watcher per channel; an empty function removes it, after which it
    // is not called again.
    void watch_room(std::function<void()> on_room) const;

private:
    friend std::pair<EventSender, EventReceiver> event_channel(WakeFn wake);
    explicit EventSender(std::shared_ptr<detail::SenderLink> link) : link_(std::move(link)) {}
    std::shared_ptr<detail::SenderLink> link_;
};

enum class RecvError {
    empty,   // nothing queued now; senders remain
    closed,  // nothing queued and every sender is gone
};

// The shell side. Move-only; releasing it drops every queued event and makes later sends fail.
class EventReceiver {
public:
    EventReceiver() = default;  // a receiver with no channel behind it: always closed
    EventReceiver(EventReceiver&& other) noexcept = default;
    EventReceiver& operator=(EventReceiver&& other) noexcept;
    EventReceiver(const EventReceiver&) = delete;
    EventReceiver& operator=(const EventReceiver&) = delete;
    ~EventReceiver() { release(); }

    // Never blocks.
    std::expected<SessionEvent, RecvError> try_recv();
    // The first queued event if it is output; nothing otherwise (an event of another kind stays
    // first in the queue). Never blocks.
    std::optional<SessionEvent> try_recv_output();
    // What is first in the queue now.
    enum class Next { nothing, output, other };
    Next next() const;
    // The bytes of the output events queued now.
    std::size_t queued_output() const;
    // Releases the channel end now (as the destructor does).
    void release();

private:
    friend std::pair<EventSender, EventReceiver> event_channel(WakeFn wake);
    explicit EventReceiver(std::shared_ptr<detail::EventQueue> queue) : queue_(std::move(queue)) {}
    // The first queued event, taken out; with the queue's lock held and an event queued.
    SessionEvent take_front();
    std::shared_ptr<detail::EventQueue> queue_;
};

std::pair<EventSender, EventReceiver> event_channel(WakeFn wake);

}  // namespace quill::session
