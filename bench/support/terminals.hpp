#pragma once
// The terminals the window benchmarks compare: quill (the benchmark app, whose local program runs
// the command given to it) and the peers xterm, alacritty and kitty. Every one opens at the grid
// it is asked for (120 x 35 cells unless told) with DejaVu Sans Mono at 14 pixels, without the
// user's settings (a private home), and runs a shell command with `sh -c`. Besides them, quill's
// card app: the same window, face and grid in an SSH app whose remembered login points at a port
// that refuses the connection, so that it shows the card of an interrupted session.

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/display.hpp"
#include "support/grid.hpp"

namespace quill::bench {

// The entry of an earlier build of the benchmark app, run in the same rounds as quill.
inline constexpr const char* baseline_name = "quill-before";

// The benchmark app's terminal font size (its configuration says the same).
inline constexpr float quill_font_size = 14.0f;

// The shells' prompt (PS1): long enough that its text reaches well past where a cursor sits.
inline constexpr const char* shell_prompt = "quill-bench-prompt-ready> ";

// The inner window size that makes quill's grid exactly `grid` with the benchmark app's font.
struct WindowSize {
    float width = 0;
    float height = 0;
};
WindowSize quill_grid_window_size(const Grid& grid);
// That size as the app's "window.toml" holds it.
std::string window_size_text(const WindowSize& size);

// A virtual screen that holds every terminal's window at each of `grids`, with room for the
// peers' borders and padding; never smaller than the standard screen.
ScreenSize screen_for(const std::vector<Grid>& grids);

struct Launch {
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
};

class Terminals {
public:
    // Makes the private home and sizes quill's windows to each of `grids`.
    explicit Terminals(const std::string& display, const std::vector<Grid>& grids = {reference_grid});
    ~Terminals();
    Terminals(const Terminals&) = delete;
    Terminals& operator=(const Terminals&) = delete;

    // Empty when the private home could not be made.
    const std::string& failure() const { return failure_; }
    const std::filesystem::path& home() const { return home_; }

    // quill first, then quill-before when QUILL_BENCH_BASELINE names an earlier build's
    // copy (see scripts/bench-baseline), then the peers.
    const std::vector<std::string>& names() const { return names_; }
    // Why the terminal cannot run here, or empty.
    std::string missing(const std::string& name) const;
    // The program and environment that run `command` in the terminal at `grid`, one of those
    // the terminals were made for.
    Launch launch(const std::string& name, const std::string& command, const Grid& grid = reference_grid) const;

    // quill's card app at `grid`, its remembered login and password for 127.0.0.1:`port`
    // written into its per-user folder; the reason when they could not be.
    std::expected<Launch, std::string> card_app(const Grid& grid, int port) const;

private:
    std::filesystem::path config_home(const Grid& grid) const;
    std::filesystem::path baseline_config_home(const Grid& grid) const;
    std::map<std::string, std::string> environment(const Grid& grid) const;

    std::string display_;
    std::vector<std::string> names_;
    std::filesystem::path baseline_;
    std::filesystem::path home_;
    std::string failure_;
};

}  // namespace quill::bench
