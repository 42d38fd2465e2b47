/*
 * Tests InputQueue. push accepts bytes while the pending total fits within max_pending and refuses
 * them otherwise or after close. run_writer, on its own thread, copies queued bytes to a
 * descriptor in order until a StopSignal is raised. A nonblocking pipe stands between the writer
 * and the test, which reads everything back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "session/local/input_queue.hpp"

namespace quill::session::local {
namespace {

TEST(InputQueue, BoundsWhatWaitsAndDropsAfterClose) {
    InputQueue queue;
    std::vector<std::uint8_t> half(InputQueue::max_pending / 2, 'a');
    EXPECT_TRUE(queue.push(half));
    EXPECT_TRUE(queue.push(half));
    // Two halves fill the bound exactly, so one more byte is refused.
    EXPECT_FALSE(queue.push(std::vector<std::uint8_t>(1, 'b')));  // over the bound: dropped

    InputQueue big;
    // An empty queue still accepts a single push larger than the bound; after close every push is
    // refused.
    EXPECT_TRUE(big.push(std::vector<std::uint8_t>(InputQueue::max_pending * 2, 'c')));
    big.close();
    EXPECT_FALSE(big.push(std::vector<std::uint8_t>(1, 'd')));
}

TEST(InputQueue, WriterDeliversInOrderAndStopsWhenTold) {
    int data[2];
    // Nonblocking, so read returns EAGAIN instead of blocking and the test can poll with a
    // timeout.
    ASSERT_EQ(::pipe2(data, O_CLOEXEC | O_NONBLOCK), 0);
    platform::UniqueFd data_read(data[0]);
    auto stop = platform::StopSignal::make();
    ASSERT_TRUE(stop) << stop.error();
    InputQueue queue;

    std::thread writer(
        [&queue, &stop, input = platform::UniqueFd(data[1])]() mutable { queue.run_writer(std::move(input), *stop); });
    std::string sent;
    for (int i = 0; i < 200; ++i) {
        std::string piece = std::to_string(i) + ",";
        sent += piece;
        ASSERT_TRUE(queue.push({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()}));
    }
    // Read everything back, waiting for readiness between reads.
    std::string got;
    while (got.size() < sent.size()) {
        char buffer[4096];
        ssize_t n = ::read(data_read.get(), buffer, sizeof buffer);
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
        } else {
            ASSERT_TRUE(n < 0 && errno == EAGAIN);
            pollfd ready{data_read.get(), POLLIN, 0};
            ASSERT_EQ(::poll(&ready, 1, 20000), 1) << "the writer stopped delivering";
        }
    }
    EXPECT_EQ(got, sent);

    // Blocked on a full pipe, the writer still ends once the stop is raised.
    std::vector<std::uint8_t> flood(1 << 20, 'x');
    // A 1 MiB push overfills the unread pipe, leaving the writer blocked. join returns only if
    // raising the stop ends that wait.
    ASSERT_TRUE(queue.push(flood));
    stop->raise();
    writer.join();
}

}  // namespace
}  // namespace quill::session::local
