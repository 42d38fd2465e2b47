#pragma once
// ChildProcess: a started child that one thread waits for while another may kill it. The child
// is reaped only under the same lock the killer takes, so a kill can never reach an unrelated
// process that happens to reuse the pid.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "platform/stop_signal.hpp"
#include "platform/system_message.hpp"

namespace quill::platform {

namespace detail {
struct ChildState;
}

// Terminates the child; shareable with the thread that waits for it.
class ChildKiller {
public:
    ChildKiller() = default;
    // SIGKILL to the child unless it has already been reaped (then nothing happens).
    std::expected<void, std::string> kill() const;

private:
    friend class ChildProcess;
    explicit ChildKiller(std::shared_ptr<detail::ChildState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::ChildState> state_;
};

class ChildProcess {
public:
    explicit ChildProcess(pid_t pid);
    ChildProcess(ChildProcess&&) noexcept = default;
    ChildProcess& operator=(ChildProcess&&) noexcept = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();  // a child never waited for is killed and reaped, leaving no zombie

    pid_t pid() const;
    // Blocks until the child ends and reaps it; gives the raw wait status.
    std::expected<int, std::string> wait();
    // The same unless `stop` is raised first: then it waits at most `grace` more, for a child
    // that is ending anyway (it was just killed), and otherwise gives the child up, unreaped,
    // rather than wait without end for one it cannot end (not ours to kill, or stuck in the
    // kernel). Nothing when it gave up.
    std::optional<std::expected<int, std::string>> wait(const StopSignal& stop, std::chrono::milliseconds grace);
    ChildKiller killer() const { return ChildKiller(state_); }

private:
    std::shared_ptr<detail::ChildState> state_;
};

}  // namespace quill::platform
