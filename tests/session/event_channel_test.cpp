/*
 * Tests the session event channel and what is built on it. A sender and receiver pair calls a wake
 * callback on each send, and try_recv tells an empty queue from a closed one. Host-key questions
 * carry reply channels. Queued output bytes are bounded, and a sender can wait for or watch for
 * room below that bound. Also covered are a one-event session and the order in which a
 * SessionHandle releases its parts. Each test builds its own channel, so no state is shared
 * between tests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "session/event_channel.hpp"
#include "session/handle.hpp"

namespace quill::session {
namespace {

// Wraps text as the bytes of an Output event, so payloads can be compared as strings.
SessionEvent output(std::string_view text) {
    return SessionEvent::Output{std::vector<std::uint8_t>(text.begin(), text.end())};
}

// Any non-output event becomes its description in angle brackets, so a wrong kind shows up as a
// failed comparison rather than a null dereference.
std::string text_of(const SessionEvent& event) {
    auto* out = event.get_if<SessionEvent::Output>();
    if (!out) return "<" + event.describe() + ">";
    return std::string(out->bytes.begin(), out->bytes.end());
}

TEST(EventChannel, DeliversInOrderThenReportsEmptyThenClosed) {
    int wakes = 0;
    auto [sender, receiver] = event_channel([&] { ++wakes; });
    EXPECT_EQ(receiver.try_recv().error(), RecvError::empty);
    EXPECT_TRUE(sender.send(output("a")));
    EXPECT_TRUE(sender.send(SessionEvent::Connected{}));
    EXPECT_TRUE(sender.send(output("b")));
    // One wake per send: three sends give three wakes, and the earlier try_recv on the empty
    // channel added none.
    EXPECT_EQ(wakes, 3);

    EXPECT_EQ(text_of(*receiver.try_recv()), "a");
    EXPECT_TRUE(receiver.try_recv()->is<SessionEvent::Connected>());
    EXPECT_EQ(text_of(*receiver.try_recv()), "b");
    EXPECT_EQ(receiver.try_recv().error(), RecvError::empty);

    // Events queued before the last sender goes are still delivered before "closed".
    sender.send(SessionEvent::Ended{SessionOutcome::Exited{}});
    { auto gone = std::move(sender); }
    // Moving the sender into a scoped temporary destroyed the last sender. The queued Ended event
    // still comes out first, and closed then repeats on every later call.
    auto last = receiver.try_recv();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->get_if<SessionEvent::Ended>()->outcome, SessionOutcome{SessionOutcome::Exited{}});
    EXPECT_EQ(receiver.try_recv().error(), RecvError::closed);
    EXPECT_EQ(receiver.try_recv().error(), RecvError::closed);
}

TEST(EventChannel, ClosesOnlyWhenEveryCopyIsGone) {
    auto [sender, receiver] = event_channel({});
    // The heap copy lets the test pick when the second sender dies. Destroying the original alone
    // leaves the channel open, reading empty and not closed.
    auto copy = std::make_unique<EventSender>(sender);
    { auto gone = std::move(sender); }
    EXPECT_EQ(receiver.try_recv().error(), RecvError::empty);
    EXPECT_TRUE(copy->send(output("late")));
    copy.reset();
    EXPECT_EQ(text_of(*receiver.try_recv()), "late");
    EXPECT_EQ(receiver.try_recv().error(), RecvError::closed);
}

TEST(EventChannel, SendAfterReceiverReleasedFailsAndStillWakesOnce) {
    int wakes = 0;
    auto [sender, receiver] = event_channel([&] { ++wakes; });
    // Releasing the receiver makes each later send fail, yet each failed send still calls the wake
    // callback: 1, then 2.
    receiver.release();
    EXPECT_FALSE(sender.send(output("lost")));
    EXPECT_EQ(wakes, 1);
    EXPECT_FALSE(sender.send(SessionEvent::Ended{SessionOutcome::Lost{}}));
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(receiver.try_recv().error(), RecvError::closed);
}

TEST(EventChannel, DroppedTrustQuestionReadsAsRefusal) {
    // Refused at send: the receiver is already gone.
    {
        // Refused at send because the receiver is gone, the question's reply resolves to false.
        auto [sender, receiver] = event_channel({});
        receiver.release();
        auto [reply, answer] = reply_channel();
        EXPECT_FALSE(sender.send(SessionEvent::AskHostKey{"SHA256:x", std::move(reply)}));
        EXPECT_EQ(answer.try_get(), std::optional<bool>(false));
    }
    // Queued, then the receiver is released with the question still unread.
    {
        auto [sender, receiver] = event_channel({});
        auto [reply, answer] = reply_channel();
        std::optional<bool> seen;
        // on_reply must not run while the question only waits in the queue. Releasing the receiver
        // with it unread delivers false.
        answer.on_reply([&](bool yes) { seen = yes; });
        ASSERT_TRUE(sender.send(SessionEvent::AskHostKey{"SHA256:x", std::move(reply)}));
        EXPECT_FALSE(seen);
        receiver.release();
        EXPECT_EQ(seen, std::optional<bool>(false));
    }
    // Received and answered.
    {
        auto [sender, receiver] = event_channel({});
        auto [reply, answer] = reply_channel();
        sender.send(SessionEvent::AskHostKey{"SHA256:abc", std::move(reply)});
        auto event = receiver.try_recv();
        ASSERT_TRUE(event);
        auto* ask = event->get_if<SessionEvent::AskHostKey>();
        ASSERT_TRUE(ask);
        EXPECT_EQ(ask->fingerprint, "SHA256:abc");
        EXPECT_EQ(answer.try_get(), std::nullopt);
        ask->reply.send(true);
        // Only the first answer counts: true is kept and the later false is ignored.
        ask->reply.send(false);  // a second answer changes nothing
        EXPECT_EQ(answer.try_get(), std::optional<bool>(true));
    }
}

TEST(EventChannel, EventsFromOneThreadKeepTheirOrder) {
    std::atomic<int> wakes = 0;
    auto [sender, receiver] = event_channel([&] { ++wakes; });
    constexpr int per_thread = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        // Each thread owns its own sender copy, so closed can only appear after all three threads
        // have finished sending.
        threads.emplace_back([copy = sender, t] {
            for (int i = 0; i < per_thread; ++i) {
                copy.send(output(std::to_string(t) + ":" + std::to_string(i)));
            }
        });
    }
    { auto gone = std::move(sender); }
    // next[t] is the index expected next from thread t: "1:5" must follow "1:4", while threads may
    // interleave freely.
    std::vector<int> next(3, 0);
    int received = 0;
    for (;;) {
        auto event = receiver.try_recv();
        if (!event) {
            if (event.error() == RecvError::closed) break;
            // Empty means some sender is still running, so the loop polls again.
            std::this_thread::yield();
            continue;
        }
        auto text = text_of(*event);
        int t = text[0] - '0';
        EXPECT_EQ(text.substr(2), std::to_string(next[t])) << "thread " << t;
        ++next[t];
        ++received;
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(received, 3 * per_thread);
    // 3 × 2000 = 6000 sends give 6000 wakes, one per send.
    EXPECT_EQ(wakes.load(), 3 * per_thread);
}

TEST(SingleEventSession, YieldsTheEventThenAnEmptyClosedChannel) {
    int wakes = 0;
    // The one event is queued and the channel closed at once, with a single wake during
    // construction. The handle's input accepts writes and resizes without adding events or wakes.
    auto handle = single_event_session(SessionEvent::Ended{SessionOutcome::Failed{"boom"}}, [&] { ++wakes; });
    EXPECT_EQ(wakes, 1);
    auto first = handle.events.try_recv();
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->is<SessionEvent::Ended>());
    EXPECT_EQ(first->get_if<SessionEvent::Ended>()->outcome, SessionOutcome{SessionOutcome::Failed{"boom"}});
    EXPECT_EQ(handle.events.try_recv().error(), RecvError::closed);
    ASSERT_NE(handle.input, nullptr);
    handle.input->write_text("ignored");
    handle.input->resize(80, 24);
    EXPECT_EQ(handle.events.try_recv().error(), RecvError::closed);
    EXPECT_EQ(wakes, 1);
}

TEST(EventChannel, AWaitForRoomEndsOnlyOnceTheQueuedOutputIsBelowTheLimitOrTheReceiverIsGone) {
    using namespace std::chrono_literals;
    auto [sender, receiver] = event_channel({});
    // Only Output payload bytes count against the limit. "abc" leaves 3 < 4, so there is room;
    // adding "de" makes 5, so the 10 ms wait times out false.
    EXPECT_TRUE(sender.wait_for_room(4, 0ms)) << "an empty channel has room";
    sender.send(output("abc"));
    sender.send(SessionEvent::Connected{});  // no output: counts for nothing
    EXPECT_TRUE(sender.wait_for_room(4, 0ms));
    sender.send(output("de"));
    EXPECT_FALSE(sender.wait_for_room(4, 10ms)) << "five bytes queued";
    // next() names the head event's kind without taking it, since the following try_recv still
    // returns "abc".
    EXPECT_EQ(receiver.next(), EventReceiver::Next::output);

    // A waiter on another thread goes on as soon as the receiver takes the output.
    std::atomic<bool> went_on{false};
    // With a one-minute limit, the waiter returns in time only if taking "abc", which leaves 2
    // bytes, wakes it.
    std::thread waiter([&went_on, &sender = sender] { went_on = sender.wait_for_room(4, std::chrono::minutes(1)); });
    EXPECT_EQ(text_of(*receiver.try_recv()), "abc");
    waiter.join();
    EXPECT_TRUE(went_on);

    // And when the receiver goes: the next send says that nobody takes output any more.
    sender.send(output("fghij"));
    std::thread left([&went_on, &sender = sender] { went_on = sender.wait_for_room(4, std::chrono::minutes(1)); });
    // Releasing the receiver ends the wait despite 7 bytes queued; the next send then reports the
    // loss by returning false.
    receiver.release();
    left.join();
    EXPECT_TRUE(went_on);
    EXPECT_FALSE(sender.send(output("k")));
    // A default-constructed sender has no channel and never waits.
    EXPECT_TRUE(EventSender().wait_for_room(4, 0ms)) << "a sender with no channel: its send says so";
}

TEST(EventChannel, ARoomWatcherHearsWhenQueuedOutputFallsBelowTheLimitAndWhenTheReceiverGoes) {
    auto [sender, receiver] = event_channel([] {});
    int calls = 0;
    sender.watch_room([&calls] { ++calls; });
    // Two halves plus "y" bring the queued output to the limit or past it, so has_room turns
    // false.
    const std::string half(queued_output_limit / 2, 'x');
    sender.send(output(half));
    EXPECT_TRUE(sender.has_room());
    sender.send(output(half));
    sender.send(output("y"));
    EXPECT_FALSE(sender.has_room()) << "the limit reached";
    // Taking output while still at the limit or past it tells nothing; crossing below it does,
    // once; taking more below it tells nothing again.
    (void)receiver.try_recv();
    // The first take leaves one half plus "y", below the limit, and the watcher is called once.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(sender.has_room());
    (void)receiver.try_recv();
    (void)receiver.try_recv();
    EXPECT_EQ(calls, 1);
    sender.send(output(half));
    sender.send(output(half));
    (void)receiver.try_recv();
    // Two more halves refill the queue and taking one crosses below again, giving call 2.
    // Releasing the receiver counts as room, giving call 3.
    EXPECT_EQ(calls, 2);
    receiver.release();
    EXPECT_EQ(calls, 3) << "the receiver gone: nothing holds output back any more";
    EXPECT_TRUE(sender.has_room());

    // A removed watcher is not called again.
    auto [other_sender, other_receiver] = event_channel([] {});
    int other_calls = 0;
    other_sender.watch_room([&other_calls] { ++other_calls; });
    other_sender.send(output(std::string(queued_output_limit, 'z')));
    // watch_room(nullptr) removes the watcher, so neither the drop below the limit nor the release
    // calls it.
    other_sender.watch_room(nullptr);
    (void)other_receiver.try_recv();
    other_receiver.release();
    EXPECT_EQ(other_calls, 0);
}

// An input that, when released, reports whether the session could still reach the shell.
class ProbeInput final : public SessionInput {
public:
    // The destructor sends Ended and records whether it succeeded. false shows the receiver was
    // already released when the input was destroyed.
    ProbeInput(EventSender sender, std::optional<bool>& delivered)
        : sender_(std::move(sender)), delivered_(delivered) {}
    ~ProbeInput() override { delivered_ = sender_.send(SessionEvent::Ended{SessionOutcome::Exited{}}); }
    void write(std::span<const std::uint8_t>) override {}
    void resize(std::uint16_t, std::uint16_t) override {}

private:
    EventSender sender_;
    std::optional<bool>& delivered_;
};

TEST(SessionHandle, ReleasesEventsBeforeInput) {
    std::optional<bool> delivered;
    {
        auto [sender, receiver] = event_channel({});
        SessionHandle handle(std::move(receiver), std::make_unique<ProbeInput>(sender, delivered));
    }
    EXPECT_EQ(delivered, std::optional<bool>(false));

    // Replacing a handle releases the old one in the same order.
    delivered.reset();
    auto [sender, receiver] = event_channel({});
    SessionHandle handle(std::move(receiver), std::make_unique<ProbeInput>(sender, delivered));
    // Assigning a new handle releases the old handle's receiver before its input, just as
    // destruction does.
    handle = single_event_session(SessionEvent::Connected{}, {});
    EXPECT_EQ(delivered, std::optional<bool>(false));
    EXPECT_TRUE(handle.events.try_recv()->is<SessionEvent::Connected>());
}

}  // namespace
}  // namespace quill::session
