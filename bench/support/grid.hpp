#pragma once
// The terminal sizes the window benchmarks run at, in cells: a default window, a window
// maximised on a 2560 x 1440 screen and one full screen on a 3840 x 2160 screen. Every terminal
// under test is opened at the same grid.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quill::bench {

struct Grid {
    int cols = 0;
    int rows = 0;
    bool operator==(const Grid&) const = default;
};

// The size a terminal window opens at by default; the benchmarks that take no sizes run at it,
// and an earlier build's kept window size (scripts/bench-baseline) is for it.
inline constexpr Grid reference_grid{120, 35};

// "COLSxROWS", as the sizes are written on the command line and in the figures' titles.
std::string grid_name(const Grid& grid);

// A comma-separated list of COLSxROWS (for example "120x35,317x82"); an error names the entry
// that is not one.
std::expected<std::vector<Grid>, std::string> parse_grids(std::string_view list);

// The grids a window benchmark runs at: `option` (the value of its --sizes) when given, else
// QUILL_BENCH_SIZES from the environment, else 120x35, 317x82 and 480x127.
std::expected<std::vector<Grid>, std::string> grids_asked(const char* option);

}  // namespace quill::bench
