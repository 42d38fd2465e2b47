// Prints the "window.toml" that gives this build's benchmark app a grid of exactly 120 x 35; the
// benchmarks take the cell from it for the other sizes.

#include <cstdio>

#include "support/terminals.hpp"

int main() {
    using namespace quill::bench;
    std::fputs(window_size_text(quill_grid_window_size(reference_grid)).c_str(), stdout);
    return 0;
}
