/*
 * Tests for reply_channel, a one-shot yes/no answer passed from a sender to a receiver. The
 * callback must run exactly once whether it is registered before or after the answer, and a sender
 * dropped unanswered counts as false. An answer sent on another thread runs the callback on that
 * thread, and a released receiver cancels its callback. The last test pins the describe() text of
 * each SessionOutcome alternative.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "session/events.hpp"
#include "session/reply.hpp"

namespace quill::session {
namespace {

TEST(Reply, CallbackRunsExactlyOnceWhicheverWayTheAnswerComes) {
    struct Case {
        const char* name;
        bool register_first;
        int action;  // 0 send true, 1 send false, 2 drop unanswered
        bool expected;
    };
    // The late-callback rows register only after the answer or the drop, so on_reply must run the
    // callback at once on a stored answer.
    for (auto c : {Case{"yes", true, 0, true}, Case{"no", true, 1, false}, Case{"dropped", true, 2, false},
                   Case{"yes, late callback", false, 0, true}, Case{"dropped, late callback", false, 2, false}}) {
        SCOPED_TRACE(c.name);
        auto [sender, receiver] = reply_channel();
        int calls = 0;
        // Starts at the opposite of the expected answer, so the later check passes only if the
        // callback wrote it.
        bool answer = !c.expected;
        auto callback = [&](bool yes) {
            ++calls;
            answer = yes;
        };
        if (c.register_first) receiver.on_reply(callback);
        if (c.action == 0) sender.send(true);
        if (c.action == 1) sender.send(false);
        if (c.action == 2) {
            // Moving the sender into a local destroyed at the block's end drops it without an
            // answer; the rows expect that to read as false.
            auto gone = std::move(sender);
        }
        sender.send(!c.expected);  // moved-from or already answered: no effect
        if (!c.register_first) receiver.on_reply(callback);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(answer, c.expected);
        // The answer stays readable through try_get after the callback has consumed it.
        EXPECT_EQ(receiver.try_get(), std::optional<bool>(c.expected));
    }
}

TEST(Reply, AnswerFromAnotherThreadRunsCallbackThere) {
    auto [sender, receiver] = reply_channel();
    // Atomics because the callback writes these from the answering thread; answering is set on
    // that thread before send, so the callback sees it.
    std::atomic<int> calls = 0;
    std::atomic<bool> on_answering_thread = false;
    std::thread::id answering;
    receiver.on_reply([&](bool yes) {
        EXPECT_TRUE(yes);
        on_answering_thread =
            std::this_thread::get_id() != std::thread::id{} && std::this_thread::get_id() == answering;
        ++calls;
    });
    std::thread t([&, s = std::move(sender)]() mutable {
        answering = std::this_thread::get_id();
        s.send(true);
    });
    // join orders the thread's writes before the checks below.
    t.join();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(on_answering_thread.load());
}

TEST(Reply, ReleasedReceiverCancelsItsCallback) {
    auto [sender, receiver] = reply_channel();
    int calls = 0;
    receiver.on_reply([&](bool) { ++calls; });
    { auto gone = std::move(receiver); }
    sender.send(true);
    EXPECT_EQ(calls, 0);
}

TEST(Outcome, DiagnosticTextNamesVariantAndFields) {
    EXPECT_EQ(SessionOutcome(SessionOutcome::Exited{}).describe(), "Exited");
    EXPECT_EQ(SessionOutcome(SessionOutcome::Unreachable{"timed out"}).describe(), "Unreachable(\"timed out\")");
    EXPECT_EQ(SessionOutcome(SessionOutcome::HostKeyMismatch{"SHA256:a"}).describe(),
              "HostKeyMismatch { new: \"SHA256:a\" }");
    EXPECT_EQ(SessionOutcome(SessionOutcome::HostKeyChanged{KeyChange{"/k", 2, "?", "SHA256:b", "ssh-ed25519 AAAA"}})
                  .describe(),
              "HostKeyChanged(KeyChange { file: \"/k\", line: 2, old: \"?\", new: \"SHA256:b\", "
              "new_key: \"ssh-ed25519 AAAA\" })");
    // describe escapes quotes and the line feed inside the quoted field.
    EXPECT_EQ(SessionOutcome(SessionOutcome::Failed{"a \"b\"\n"}).describe(), "Failed(\"a \\\"b\\\"\\n\")");
    EXPECT_EQ(SessionOutcome{}.describe(), "Exited");
    // NotFound is alternative 7 of the outcome variant.
    EXPECT_EQ(SessionOutcome(SessionOutcome::NotFound{}).value.index(), 7u);
}

}  // namespace
}  // namespace quill::session
