// Waiting for a child beside a stop signal: the end is waited for, a stop ends the wait after a
// grace, and a child that is still running then is given up, not waited for without end.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/child_process.hpp"
#include "platform/stop_signal.hpp"

namespace quill::platform {
namespace {

using namespace std::chrono_literals;

// A child that sleeps for `seconds`, then exits with `status`. Made before the stop signal, so
// that it holds no copy of the signal's pipe (it never calls exec, which would close it).
pid_t sleeping_child(int seconds, int status) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (seconds > 0) ::sleep(static_cast<unsigned>(seconds));
        ::_exit(status);
    }
    return pid;
}

TEST(ChildProcess, WaitBesideAStopGivesTheEndOfTheChild) {
    const pid_t pid = sleeping_child(0, 3);
    ASSERT_GT(pid, 0);
    auto stop = StopSignal::make();
    ASSERT_TRUE(stop) << stop.error();
    ChildProcess child(pid);
    const auto status = child.wait(*stop, 1s);
    ASSERT_TRUE(status);
    ASSERT_TRUE(*status) << status->error();
    EXPECT_TRUE(WIFEXITED(**status));
    EXPECT_EQ(WEXITSTATUS(**status), 3);
    // Reaped: the pid is gone.
    EXPECT_EQ(::kill(pid, 0), -1);
}

TEST(ChildProcess, AStopGivesUpAChildThatDoesNotEndWithinTheGrace) {
    const pid_t pid = sleeping_child(1000, 0);
    ASSERT_GT(pid, 0);
    auto stop = StopSignal::make();
    ASSERT_TRUE(stop) << stop.error();
    std::optional<std::expected<int, std::string>> status{std::expected<int, std::string>(0)};
    {
        ChildProcess child(pid);
        std::thread waiter([&] { status = child.wait(*stop, 50ms); });
        stop->raise();
        waiter.join();
        // Releasing a child given up neither kills nor waits for it.
    }
    EXPECT_FALSE(status);
    EXPECT_EQ(::kill(pid, 0), 0) << "the child given up should still run";
    ::kill(pid, SIGKILL);
    int ignored = 0;
    EXPECT_EQ(::waitpid(pid, &ignored, 0), pid);
}

TEST(ChildProcess, AChildKilledAtTheStopIsStillReaped) {
    // The release kills the program and raises the stop at once: the grace is for that end.
    const pid_t pid = sleeping_child(1000, 0);
    ASSERT_GT(pid, 0);
    auto stop = StopSignal::make();
    ASSERT_TRUE(stop) << stop.error();
    ChildProcess child(pid);
    ASSERT_TRUE(child.killer().kill());
    stop->raise();
    const auto status = child.wait(*stop, 20s);
    ASSERT_TRUE(status);
    ASSERT_TRUE(*status) << status->error();
    EXPECT_TRUE(WIFSIGNALED(**status));
    EXPECT_EQ(::kill(pid, 0), -1);
}

}  // namespace
}  // namespace quill::platform
