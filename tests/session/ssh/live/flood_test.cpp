// A server that floods faster than the window takes its output is held back by the channel's
// window: what waits for the window stays bounded, and when the server goes away mid-flood the
// end still comes within the keepalive limits.

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "support/ssh_server.hpp"
#include "session/event_channel.hpp"

namespace quill::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using session::SessionEvent;
using session::SessionOutcome;

// As fast as the server can: the pseudo-terminal passes zero bytes unchanged.
constexpr const char* flood = "cat /dev/zero";
// What may go past the bound: the session looks for room before each piece of at most one
// channel message, and a read of held output can take in one more message.
constexpr std::size_t overshoot = 2 * 32768;

// Waits for Connected, taking any output before it.
bool connected(session::SessionHandle& handle) {
    const auto until = Clock::now() + 20s;
    while (Clock::now() < until) {
        auto event = handle.events.try_recv();
        if (event && event->is<SessionEvent::Connected>()) return true;
        if (event && event->is<SessionEvent::Ended>()) {
            ADD_FAILURE() << "ended before Connected: " << describe(*event);
            return false;
        }
        if (!event) std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "no Connected";
    return false;
}

// Takes every event queued now; false when one of them was the end.
bool take_all(session::SessionHandle& handle) {
    while (auto event = handle.events.try_recv()) {
        if (event->is<SessionEvent::Ended>()) return false;
    }
    return true;
}

TEST(SshFlood, OutputTheWindowHasNotTakenStaysBounded) {
    PrivateServer server;
    SessionDriver driver(params_for(server.info(), flood));
    auto& handle = driver.handle();
    ASSERT_TRUE(connected(handle));
    // The window takes nothing for a while, as one busy drawing would; the server floods on.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::this_thread::sleep_for(1500ms);
        const std::size_t queued = handle.events.queued_output();
        EXPECT_GT(queued, session::queued_output_limit / 2) << "the flood did not go on";
        EXPECT_LE(queued, session::queued_output_limit + overshoot);
        // Taking it lets the flood go on.
        ASSERT_TRUE(take_all(handle)) << "the session ended";
    }
}

TEST(SshFlood, AServerThatGoesAwayMidFloodEndsWithinTheKeepaliveLimit) {
    PrivateServer server;
    auto params = params_for(server.info(), flood);
    params.keepalive = 1s;
    params.keepalive_max = 2;
    params.connect_timeout = 1s;
    SessionDriver driver(std::move(params));
    auto& handle = driver.handle();
    ASSERT_TRUE(connected(handle));

    // A window that takes output more slowly than the server sends it: 128 KiB a frame.
    std::optional<SessionOutcome> outcome;
    Clock::time_point ended_at;
    std::thread window([&] {
        const auto until = Clock::now() + 120s;
        while (Clock::now() < until) {
            std::size_t budget = 128 * 1024;
            while (budget > 0) {
                auto event = handle.events.try_recv();
                if (!event) break;
                if (auto* output = event->get_if<SessionEvent::Output>()) {
                    budget -= std::min(budget, output->bytes.size());
                } else if (auto* end = event->get_if<SessionEvent::Ended>()) {
                    outcome = end->outcome;
                    ended_at = Clock::now();
                    return;
                }
            }
            std::this_thread::sleep_for(16ms);
        }
    });
    std::this_thread::sleep_for(2s);
    // Gone without a word: only the keepalive can tell.
    server.signal_all(SIGSTOP);
    const auto gone = Clock::now();
    window.join();
    server.signal_all(SIGCONT);
    ASSERT_TRUE(outcome) << "no end within two minutes";
    // The stopped listener's backlog still takes the probe's connection.
    EXPECT_EQ(*outcome, SessionOutcome{SessionOutcome::Lost{}});
    // Three silent intervals end the session; a few seconds more for the probe, the output still
    // held for the window and a loaded machine.
    EXPECT_LT(ended_at - gone, 3s + 4s);
}

}  // namespace
}  // namespace quill::test
