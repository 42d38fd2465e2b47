#pragma once
// What a tap on quill's on-screen keyboard costs: the benchmark app in kiosk mode, full screen on
// a virtual screen as large as its window at the grid (the status bar and the keyboard then take
// rows of it), its keyboard shown, the pointer resting on the key "a" of the default layout. A tap
// is a press and release of the primary button there, with no motion; each must show its echo at
// the shell's prompt, and the top band hold still, before the next. The CPU time of the process,
// and of its main thread, from a still screen before the first tap of a round to a still screen
// after its last, over the taps. One display for each grid, a fresh app for each round.

#include "support/grid.hpp"
#include "support/report.hpp"

namespace quill::bench {

struct TapCost {
    Measure process;
    Measure main_thread;
};

TapCost kiosk_taps(const Grid& grid, int rounds, int taps);

}  // namespace quill::bench
