// Prints the "window.toml" that gives this build's benchmark app a grid of exactly 120 x 35.

#include <cstdio>

#include "support/terminals.hpp"

int main() {
    std::fputs(quill::bench::window_size_text(quill::bench::quill_grid_window_size()).c_str(), stdout);
    return 0;
}
