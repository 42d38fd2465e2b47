#pragma once
// The configured local program: the grid it starts on, how it is launched, and its start before
// the window exists. Started first, the program comes up while the window, its renderer and
// the toolkit start (the longest part of the start), and its first output is waiting when
// the first frame is drawn; it is also forked while the process is still small.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "config/config.hpp"
#include "session/handle.hpp"
#include "session/local/local_session.hpp"
#include "term/view/geometry.hpp"

namespace quill::shell {

// The terminal's grid until the first frame fits it to the window.
term::GridSize first_grid_size(const config::Terminal& terminal);

// The launch of the configured local program on a grid of `grid`.
session::local::LaunchRequest local_launch_request(const config::Local& local, const config::Terminal& terminal,
                                                   term::GridSize grid);

// Passes wakes on to a target that is only known later (the window's waker, once SDL is up);
// wakes that came before it is known are passed on once, when it is.
class WakeRelay {
public:
    WakeRelay();
    // For the session: safe from any thread, before and after `connect`.
    std::function<void()> wake() const;
    void connect(std::function<void()> target);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The local program started before the window, to be taken over by the app.
struct StartedProgram {
    session::SessionHandle session;
    WakeRelay wake;
};

// Starts the configured local program at the terminal's first grid size; nothing for an app
// without one.
std::optional<StartedProgram> start_local_program(const config::Config& config);

}  // namespace quill::shell
