#pragma once
// PseudoTerminal: a POSIX pseudo terminal of a given size in which one program is started. The
// master side stays with us (read the program's output, write its input, resize); the terminal
// side is handed to the child and closed here right after the spawn.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.hpp"
#include "platform/unique_fd.hpp"

namespace quill::platform {

struct PtyCommand {
    std::string path;               // file to execute
    std::vector<std::string> args;  // argv[1...]
    std::vector<std::string> env;   // "NAME=value" entries, the whole environment
};

// This process's environment as "NAME=value" entries, the base for a new command's.
std::vector<std::string> current_environment();
// Sets `name` to `value` in `env`, replacing every other entry of that name.
void set_environment(std::vector<std::string>& env, std::string_view name, std::string_view value);

class PseudoTerminal {
public:
    static std::expected<PseudoTerminal, std::string> open(std::uint16_t cols, std::uint16_t rows);

    PseudoTerminal(PseudoTerminal&&) noexcept = default;
    PseudoTerminal& operator=(PseudoTerminal&&) noexcept = default;

    // Starts the command as a session leader with the terminal as its controlling terminal and
    // standard streams. A program that cannot be executed fails here with the system's text.
    // The terminal side is closed afterwards, whatever the result.
    std::expected<ChildProcess, std::string> spawn(const PtyCommand& command);

    // A second descriptor of the master (close-on-exec), e.g. for a reader thread.
    std::expected<UniqueFd, std::string> clone_master() const;

    std::expected<void, std::string> resize(std::uint16_t cols, std::uint16_t rows) const;

    // Makes reads and writes on the master (and every clone of it) return instead of waiting.
    std::expected<void, std::string> set_nonblocking() const;

    int master() const { return master_.get(); }

private:
    PseudoTerminal(UniqueFd master, UniqueFd terminal) : master_(std::move(master)), terminal_(std::move(terminal)) {}
    UniqueFd master_;
    UniqueFd terminal_;
};

}  // namespace quill::platform
