// The window tests' reckoning of where the docked keyboard draws each key of the default layout,
// first: Xlib's names (None, Status ...) are macros that the product's headers must not meet.
#include "support/keyboard_geometry.hpp"

#include "kiosk_tap.hpp"

#include <cmath>
#include <string>

#include "support/cpu_time.hpp"
#include "support/display.hpp"
#include "support/terminals.hpp"
#include "support/watch.hpp"

namespace quill::bench {

namespace {

constexpr auto start_limit = std::chrono::seconds(30);
constexpr auto answer_limit = std::chrono::seconds(3);
// The screen holds still this long before a tap: the frames of the last one are drawn.
constexpr auto quiet_before_tap = std::chrono::milliseconds(150);
// The button is held about as long as a finger rests on a touch screen.
constexpr auto tap_hold = std::chrono::milliseconds(50);
// The status bar's keyboard button, from the window's bottom right corner; the docked
// keyboard's last row ends above the status bar (52 high) and the panel's margin of 16.
constexpr int keyboard_button_from_right = 40;
constexpr int keyboard_button_from_bottom = 26;
constexpr int keyboard_bottom_margin = 52 + 16;
// The key tapped, "a": the second of the third row of the default layout; and the band across
// it that shows whether the keyboard is drawn.
constexpr std::size_t key_row = 2;
constexpr std::size_t key_index = 1;
constexpr int key_band_height = 20;

const std::string who = "quill";

double ms_per(std::chrono::nanoseconds used, int taps) {
    return std::chrono::duration<double, std::milli>(used).count() / taps;
}

void round_of_taps(VirtualDisplay& display, const Terminals& terminals, const Grid& grid, int round, int taps,
                   TapCost& cost) {
    auto fail = [&](const std::string& why) {
        cost.process.fail(who, why);
        cost.main_thread.fail(who, why);
    };
    Launch l = terminals.launch(who, "exec sh", grid);
    l.argv.emplace_back("--kiosk");
    if (!display.wait_for_no_window(Clock::now() + start_limit)) return fail("the last window stayed");
    Child child(l.argv, l.env);
    if (!child.started()) return fail("cannot start");
    const auto deadline = Clock::now() + start_limit;
    auto window = display.wait_for_window(deadline);
    auto area = window ? display.area_of(*window) : std::nullopt;
    if (!area) return fail("no window");
    Watch watch(display, *window, "tap-" + grid_name(grid) + "-" + std::to_string(round));
    if (!watch.wait_for_prompt(deadline)) return fail("no prompt on screen");

    // The keyboard shown by its button on the status bar: the band across the key changes.
    const test::KeyboardGeometry keys{static_cast<float>(area->width),
                                      static_cast<float>(area->height - keyboard_bottom_margin)};
    const auto [key_x, key_y] = keys.centre(key_row, key_index);
    const int key_band = key_y - key_band_height / 2;
    auto hidden = watch.wait_until_still(quiet_before_tap, deadline, key_band, key_band_height);
    if (!hidden) return fail("the window never held still");
    display.point_at(area->x + area->width - keyboard_button_from_right,
                     area->y + area->height - keyboard_button_from_bottom);
    display.click(tap_hold);
    if (!watch.wait_for_change(*hidden, deadline, key_band, key_band_height)) return fail("no keyboard on screen");
    // The pointer rests on the key from here on; the key is drawn as hovered before the first tap.
    display.point_at(area->x + key_x, area->y + key_y);
    if (!watch.wait_until_still(quiet_before_tap, deadline, key_band, key_band_height)) {
        return fail("the keyboard never held still");
    }

    if (!wait_for_rest(child.pid(), deadline)) return fail("its process never came to rest");
    if (round == 0) watch.keep_window("keyboard");
    std::optional<std::chrono::nanoseconds> process_before, thread_before;
    for (int i = 0; i < taps; ++i) {
        auto before = watch.wait_until_still(quiet_before_tap, Clock::now() + std::chrono::seconds(10));
        if (!before) return fail("the top rows never held still");
        if (i == 0) {
            process_before = process_cpu_time(child.pid());
            thread_before = main_thread_cpu_time(child.pid());
        }
        const auto sent = Clock::now();
        display.click(tap_hold);
        if (!watch.wait_for_change(*before, sent + answer_limit)) return fail("no echo on screen within 3 s of a tap");
    }
    if (!watch.wait_until_still(quiet_before_tap, Clock::now() + std::chrono::seconds(10))) {
        return fail("the top rows never held still after the last tap");
    }
    const auto process_after = process_cpu_time(child.pid());
    const auto thread_after = main_thread_cpu_time(child.pid());
    if (!process_before || !process_after) return cost.process.fail(who, "no CPU clock for the process");
    cost.process.add(who, round, ms_per(*process_after - *process_before, taps));
    if (!thread_before || !thread_after) return cost.main_thread.fail(who, "no scheduler statistics");
    cost.main_thread.add(who, round, ms_per(*thread_after - *thread_before, taps));
}

}  // namespace

TapCost kiosk_taps(const Grid& grid, int rounds, int taps) {
    const std::string title = ", on-screen key tap in kiosk mode, " + grid_name(grid) + " window full screen, " +
                              std::to_string(rounds * taps) + " taps";
    TapCost cost{Measure("latency, CPU time of quill's process per tap" + title, "ms", Better::lower, {who}),
                 Measure("latency, CPU time of quill's main thread per tap" + title, "ms", Better::lower, {who})};
    // The screen as large as the window at the grid: full screen, the kiosk's window is as large.
    const WindowSize window = quill_grid_window_size(grid);
    VirtualDisplay display({static_cast<int>(std::ceil(window.width)), static_cast<int>(std::ceil(window.height))});
    if (!display.failure().empty()) {
        cost.process.fail(who, display.failure());
        return cost;
    }
    Terminals terminals(display.name(), {grid});
    if (!terminals.failure().empty()) {
        cost.process.fail(who, terminals.failure());
        return cost;
    }
    for (int round = 0; round < rounds && !cost.process.failed(who); ++round)
        round_of_taps(display, terminals, grid, round, taps, cost);
    return cost;
}

}  // namespace quill::bench
