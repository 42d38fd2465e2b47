#pragma once
// The local program session: a program found by the program lookup runs in a pseudo terminal
// of the grid's size with TERM set; a reader thread turns its output into Output events and a
// waiter thread reports its end. The shell treats the returned handle like an SSH session's.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.hpp"
#include "platform/pty.hpp"
#include "platform/stop_signal.hpp"
#include "platform/unique_fd.hpp"
#include "session/handle.hpp"
#include "session/local/input_queue.hpp"
#include "session/local/program_lookup.hpp"

namespace quill::session::local {

// What the shell asks to run.
struct LaunchRequest {
    std::string program;
    std::vector<std::string> args;
    std::string term = "xterm-256color";
    std::uint16_t cols = 120;
    std::uint16_t rows = 35;
};

// The input of a running local program, and the owner of its three threads: the reader (output
// to Output events), the waiter (the program's end to Ended) and the writer (queued input into
// the terminal). The writer's queue, the terminal (for resizing) and the killer each have their
// own lock, so none of them holds up the others. Releasing it kills the program, stops the
// threads and joins them.
class LocalInput final : public SessionInput {
public:
    LocalInput(platform::PseudoTerminal master, platform::ChildKiller killer, platform::StopSignal stop);
    LocalInput(const LocalInput&) = delete;
    LocalInput& operator=(const LocalInput&) = delete;
    ~LocalInput() override;

    // Starts the three threads, once; each gets what it alone uses.
    void start_threads(platform::UniqueFd output, platform::ChildProcess child, platform::UniqueFd input,
                       EventSender sender);

    // Queues the bytes for the writer thread; dropped once the program is gone or when too
    // much is already waiting.
    void write(std::span<const std::uint8_t> bytes) override;
    void resize(std::uint16_t cols, std::uint16_t rows) override;
    void kill_child();

private:
    InputQueue writer_;  // locks itself

    std::mutex master_lock_;
    platform::PseudoTerminal master_;

    std::mutex killer_lock_;
    platform::ChildKiller killer_;

    // Raised on release: the reader and the writer stop waiting on the terminal, the waiter
    // waits no longer than a killed program takes to end.
    platform::StopSignal stop_;

    // Last, so that nothing they use is released before they are joined.
    std::thread reader_;
    std::thread waiter_;
    std::thread input_writer_;
};

// Never fails toward the caller: a program that is missing gives a handle holding
// Ended(NotFound), one that cannot start Ended(Failed(text)), both with a NullInput.
SessionHandle start_local_session(LaunchRequest request, WakeFn wake);

// The same with an explicit lookup context and path rules.
SessionHandle start_local_session(LaunchRequest request, WakeFn wake, const LookupContext& context,
                                  const PathRules& rules);

}  // namespace quill::session::local
