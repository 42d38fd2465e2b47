#pragma once
// What a window costs while nothing happens in it, at a grid:
//
//   idle: the terminal with a quiet program (`sleep`), settled for two seconds, then watched for
//         ten: the CPU time its process used, as a share of one core, and its resident memory;
//   card: quill's card app (terminals.hpp) on the card of an interrupted session, its spinner
//         turning and a new attempt every few seconds, watched the same way.

#include <string>

#include "support/display.hpp"
#include "support/grid.hpp"
#include "support/report.hpp"
#include "support/terminals.hpp"

namespace quill::bench {

void idle_window(VirtualDisplay& display, const Terminals& terminals, const std::string& who, const Grid& grid,
                 Measure& cpu, Measure& rss);

// Its figure is quill's, in `cpu`.
void card_window(VirtualDisplay& display, const Terminals& terminals, const Grid& grid, Measure& cpu);

}  // namespace quill::bench
