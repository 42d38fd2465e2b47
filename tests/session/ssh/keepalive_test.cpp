// The keepalive's count and deadline: the session ends on the first silent interval past the
// limit, not one later, and anything heard from the server starts the count again.

#include <gtest/gtest.h>

#include <thread>

#include "session/ssh/keepalive.hpp"

namespace quill::session::ssh {
namespace {

using namespace std::chrono_literals;

constexpr auto interval = 40ms;

// Sleeps until the keepalive's current interval is over.
void let_interval_pass(const Keepalive& keepalive) {
    std::this_thread::sleep_until(keepalive.deadline());
    while (!keepalive.due()) std::this_thread::sleep_for(1ms);
}

TEST(Keepalive, TheDeadlineIsOneIntervalFromTheLastWordHeard) {
    ssh_counter_struct bytes{};
    const auto before = Clock::now();
    Keepalive keepalive(interval, 3, bytes);
    EXPECT_GE(keepalive.deadline(), before + interval);
    EXPECT_LE(keepalive.deadline(), Clock::now() + interval);
    EXPECT_FALSE(keepalive.due());
    std::this_thread::sleep_for(interval / 2);
    const auto heard_at = Clock::now();
    keepalive.heard();
    EXPECT_GE(keepalive.deadline(), heard_at + interval);
    EXPECT_LE(keepalive.deadline(), Clock::now() + interval);
    let_interval_pass(keepalive);
    // A silent interval starts the next one, one interval long.
    const auto expired_at = Clock::now();
    ASSERT_TRUE(keepalive.expire(nullptr));
    EXPECT_FALSE(keepalive.due());
    EXPECT_GE(keepalive.deadline(), expired_at + interval);
    EXPECT_LE(keepalive.deadline(), Clock::now() + interval);
}

TEST(Keepalive, TheIntervalPastTheLimitEndsIt) {
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE(limit);
        ssh_counter_struct bytes{};
        Keepalive keepalive(interval, limit, bytes);
        for (std::size_t silent = 1; silent <= limit; ++silent) {
            let_interval_pass(keepalive);
            EXPECT_TRUE(keepalive.expire(nullptr)) << "ended after " << silent << " silent intervals";
        }
        let_interval_pass(keepalive);
        EXPECT_FALSE(keepalive.expire(nullptr)) << "still alive after " << limit + 1 << " silent intervals";
    }
}

TEST(Keepalive, WhatIsHeardStartsTheCountAgain) {
    ssh_counter_struct bytes{};
    Keepalive keepalive(interval, 1, bytes);
    let_interval_pass(keepalive);
    ASSERT_TRUE(keepalive.expire(nullptr));
    // Bytes the library took in meanwhile, without the socket waking us, count as heard.
    bytes.in_bytes += 10;
    let_interval_pass(keepalive);
    ASSERT_TRUE(keepalive.expire(nullptr));
    let_interval_pass(keepalive);
    ASSERT_TRUE(keepalive.expire(nullptr)) << "the bytes heard did not start the count again";
    let_interval_pass(keepalive);
    EXPECT_FALSE(keepalive.expire(nullptr));
    // So does a wake from the socket.
    keepalive.heard();
    let_interval_pass(keepalive);
    EXPECT_TRUE(keepalive.expire(nullptr));
}

TEST(Keepalive, OffHasNoDeadline) {
    ssh_counter_struct bytes{};
    const Keepalive keepalive(0ms, 3, bytes);
    EXPECT_EQ(keepalive.deadline(), Clock::time_point::max());
    EXPECT_FALSE(keepalive.due());
}

}  // namespace
}  // namespace quill::session::ssh
