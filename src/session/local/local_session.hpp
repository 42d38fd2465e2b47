#pragma once
// The local program session: a program found by the program lookup runs in a pseudo terminal
// of the grid's size with TERM set; a reader thread turns its output into Output events and a
// waiter thread reports its end. The shell treats the returned handle like an SSH session's.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/child_process.hpp"
#include "platform/pty.hpp"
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

// The input of a running local program. The writer, the terminal (for resizing) and the
// killer each have their own lock, so none of them holds up the others. Releasing it kills
// the program.
class LocalInput final : public SessionInput {
public:
    LocalInput(std::shared_ptr<InputQueue> writer, platform::PseudoTerminal master,
               platform::ChildKiller killer, platform::UniqueFd stop);
    ~LocalInput() override;

    // Queues the bytes for the writer thread; dropped once the program is gone or when too
    // much is already waiting.
    void write(std::span<const std::uint8_t> bytes) override;
    void resize(std::uint16_t cols, std::uint16_t rows) override;
    void kill_child();

private:
    std::shared_ptr<InputQueue> writer_;  // locks itself

    std::mutex master_lock_;
    platform::PseudoTerminal master_;

    std::mutex killer_lock_;
    platform::ChildKiller killer_;

    // Closing it tells the reader and writer threads to stop.
    platform::UniqueFd stop_;
};

// Never fails toward the caller: a program that is missing gives a handle holding
// Ended(NotFound), one that cannot start Ended(Failed(text)), both with a NullInput.
SessionHandle start_local_session(LaunchRequest request, WakeFn wake);

// The same with an explicit lookup context and path rules.
SessionHandle start_local_session(LaunchRequest request, WakeFn wake,
                                  const LookupContext& context, const PathRules& rules);

}  // namespace quill::session::local
