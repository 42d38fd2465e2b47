#include "support/grid.hpp"

#include <charconv>
#include <cstdlib>

namespace quill::bench {

namespace {

// 317 x 82 fills a window maximised on a 2560 x 1440 screen, 480 x 127 a 3840 x 2160 screen,
// with the benchmarks' 8 x 17 pixel cells.
const std::vector<Grid> user_grids = {reference_grid, {317, 82}, {480, 127}};

// The most a grid may have each way: far more than any screen holds, little enough that no
// window size overflows.
constexpr int largest_side = 2000;

bool read_count(std::string_view text, int& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size() && out >= 1 && out <= largest_side;
}

}  // namespace

std::string grid_name(const Grid& grid) { return std::to_string(grid.cols) + "x" + std::to_string(grid.rows); }

std::expected<std::vector<Grid>, std::string> parse_grids(std::string_view list) {
    std::vector<Grid> out;
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t end = std::min(list.find(',', at), list.size());
        const std::string_view entry = list.substr(at, end - at);
        const std::size_t x = entry.find('x');
        Grid grid;
        if (x == std::string_view::npos || !read_count(entry.substr(0, x), grid.cols) ||
            !read_count(entry.substr(x + 1), grid.rows)) {
            return std::unexpected("not a size COLSxROWS (1 to " + std::to_string(largest_side) + " each): \"" +
                                   std::string(entry) + "\"");
        }
        out.push_back(grid);
        at = end + 1;
    }
    return out;
}

std::expected<std::vector<Grid>, std::string> grids_asked(const char* option) {
    if (option != nullptr) return parse_grids(option);
    if (const char* env = std::getenv("QUILL_BENCH_SIZES"); env != nullptr && *env != '\0') return parse_grids(env);
    return user_grids;
}

}  // namespace quill::bench
