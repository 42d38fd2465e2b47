/*
 * Builds the launch of the configured local program and starts it before the window exists.
 * WakeRelay keeps its wake target in mutex-guarded state shared by every wake closure, so the
 * session can wake it before `connect` supplies a target, and one missed wake is replayed when it
 * does.
 */
#include "shell/app/local_program.hpp"

#include <mutex>
#include <utility>

namespace quill::shell {

// Columns and rows fall back separately: a config giving only cols gets that width and 35 rows.
term::GridSize first_grid_size(const config::Terminal& terminal) {
    constexpr std::uint16_t default_cols = 120;
    constexpr std::uint16_t default_rows = 35;
    return {terminal.cols.value_or(default_cols), terminal.rows.value_or(default_rows)};
}

session::local::LaunchRequest local_launch_request(const config::Local& local, const config::Terminal& terminal,
                                                   term::GridSize grid) {
    return {local.program, local.args, terminal.term, grid.cols, grid.rows};
}

struct WakeRelay::State {
    std::mutex lock;
    std::function<void()> target;
    bool missed = false;  // a wake came while there was no target yet
};

WakeRelay::WakeRelay() : state_(std::make_shared<State>()) {}

std::function<void()> WakeRelay::wake() const {
    // Each closure shares the state, so closures made before `connect` still reach the target set
    // later.
    return [state = state_] {
        std::lock_guard guard(state->lock);
        if (state->target) {
            // The target runs with the lock held, so it never overlaps `connect` replacing it.
            state->target();
        } else {
            state->missed = true;
        }
    };
}

void WakeRelay::connect(std::function<void()> target) {
    std::lock_guard guard(state_->lock);
    state_->target = std::move(target);
    // Any number of missed wakes replay as one call; the flag clears even for an empty target,
    // which drops them.
    if (std::exchange(state_->missed, false) && state_->target) state_->target();
}

std::optional<StartedProgram> start_local_program(const config::Config& config) {
    if (!config.local) return std::nullopt;
    WakeRelay relay;
    auto request = local_launch_request(*config.local, config.terminal, first_grid_size(config.terminal));
    session::SessionHandle session = session::local::start_local_session(std::move(request), relay.wake());
    return StartedProgram{std::move(session), std::move(relay)};
}

}  // namespace quill::shell
