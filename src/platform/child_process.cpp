#include "platform/child_process.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>

namespace quill::platform {

namespace detail {
struct ChildState {
    std::mutex mutex;
    pid_t pid = -1;
    bool reaped = false;
};
}  // namespace detail

std::expected<void, std::string> ChildKiller::kill() const {
    if (!state_) return {};
    std::lock_guard lock(state_->mutex);
    if (state_->reaped) return {};
    if (::kill(state_->pid, SIGKILL) != 0) return std::unexpected(system_message(errno));
    return {};
}

ChildProcess::ChildProcess(pid_t pid) : state_(std::make_shared<detail::ChildState>()) { state_->pid = pid; }

ChildProcess::~ChildProcess() {
    if (!state_) return;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->reaped) return;
        ::kill(state_->pid, SIGKILL);
    }
    (void)wait();
}

pid_t ChildProcess::pid() const { return state_ ? state_->pid : -1; }

std::expected<int, std::string> ChildProcess::wait() {
    if (!state_) return std::unexpected(std::string("no child"));
    // Wait without reaping, so the pid stays ours while a killer may still use it.
    siginfo_t info{};
    int rc;
    do {
        rc = ::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOWAIT);
    } while (rc != 0 && errno == EINTR);
    std::lock_guard lock(state_->mutex);
    if (state_->reaped) return std::unexpected(std::string("child already reaped"));
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(state_->pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    state_->reaped = true;
    if (got < 0) return std::unexpected(system_message(errno));
    return status;
}

std::optional<std::expected<int, std::string>> ChildProcess::wait(const StopSignal& stop,
                                                                  std::chrono::milliseconds grace) {
    if (!state_) return std::unexpected(std::string("no child"));
    // A descriptor that becomes readable once the child has ended, so the end can be waited
    // for beside the stop. A kernel without it leaves the plain wait.
    UniqueFd ended(static_cast<int>(::syscall(SYS_pidfd_open, state_->pid, 0)));
    if (!ended) return wait();
    if (!stop.wait(ended.get(), POLLIN)) {
        pollfd end{ended.get(), POLLIN, 0};
        int rc;
        do {
            rc = ::poll(&end, 1, static_cast<int>(grace.count()));
        } while (rc < 0 && errno == EINTR);
        if (rc <= 0) {
            // Given up: the killer may still try, and the pid stays the child's until reaped.
            state_.reset();
            return std::nullopt;
        }
    }
    return wait();
}

}  // namespace quill::platform
