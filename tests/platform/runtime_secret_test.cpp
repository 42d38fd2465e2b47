// The asynchronous runtime's threads and shutdown, and the zeroing secret buffer.

#include <gtest/gtest.h>

#include <asio.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "platform/runtime.hpp"
#include "platform/secret.hpp"

using quill::platform::Runtime;
using quill::platform::Secret;

TEST(Runtime, RunsWorkOnExactlyTwoWorkerThreads) {
    auto rt = Runtime::start(2);
    ASSERT_TRUE(rt);
    EXPECT_EQ((*rt)->worker_count(), 2u);

    // Two tasks that each wait for the other can only finish if two threads run them at once.
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    std::set<std::thread::id> threads;
    for (int i = 0; i < 2; ++i) {
        asio::post((*rt)->context(), [&] {
            std::unique_lock lock(m);
            threads.insert(std::this_thread::get_id());
            ++arrived;
            cv.notify_all();
            cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived == 2; });
        });
    }
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived == 2; }));
    EXPECT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(Runtime, ShutdownDropsPendingWorkWithoutRunningIt) {
    auto rt = Runtime::start(2);
    ASSERT_TRUE(rt);
    asio::io_context& context = (*rt)->context();
    // Both workers are held busy until the context is stopped (or, should shutdown never stop
    // it, for a few seconds), so work posted now is ready to run but cannot have run yet when
    // shutdown begins: a shutdown that let the workers drain the queue would run it.
    std::atomic<int> busy{0};
    for (int i = 0; i < 2; ++i) {
        asio::post(context, [&] {
            ++busy;
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (!context.stopped() && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    while (busy < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<bool> ran{false};
    asio::post(context, [&ran] { ran = true; });
    (*rt)->shutdown();
    EXPECT_FALSE(ran);
}

TEST(Runtime, ShutdownDestroysTheWorkStillWaiting) {
    auto rt = Runtime::start(2);
    ASSERT_TRUE(rt);
    std::weak_ptr<asio::steady_timer> watch;
    {
        // The waiting handler is the timer's only owner, as a task's frame owns its timers.
        auto timer = std::make_shared<asio::steady_timer>((*rt)->context(), std::chrono::hours(1));
        watch = timer;
        timer->async_wait([timer](const asio::error_code&) {});
    }
    (*rt)->shutdown();
    (*rt)->shutdown();  // a second call does nothing
    EXPECT_TRUE(watch.expired());
}

TEST(Secret, HoldsEditsAndWipesOnReplace) {
    Secret s("hunter2");
    EXPECT_EQ(s.view(), "hunter2");
    const char* old_buffer = s.data();
    s.assign("ab");
    EXPECT_EQ(s.view(), "ab");
    // A shorter value reuses the buffer; everything past it is zero.
    ASSERT_EQ(s.data(), old_buffer);
    for (std::size_t i = 2; i < 7; ++i) EXPECT_EQ(old_buffer[i], 0) << i;

    s.append("c\xc3\xa9");  // "c" and a two-byte letter
    EXPECT_EQ(s.view(), "abc\xc3\xa9");
    s.pop_back_char();
    EXPECT_EQ(s.view(), "abc");
    s.pop_back_char();
    EXPECT_EQ(s.view(), "ab");

    Secret copy = s;
    EXPECT_EQ(copy, s);
    Secret moved = std::move(copy);
    EXPECT_EQ(moved.view(), "ab");
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from secret is empty

    s.clear();
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(old_buffer[0], 0);
    EXPECT_EQ(old_buffer[1], 0);

    // Growing far past the first buffer keeps the text whole.
    Secret grown;
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        grown.append("x");
        expected += "x";
    }
    EXPECT_EQ(grown.view(), expected);
}
