// Key latency as a user feels it: from a key sent through XTest to the first screenshot (read
// through shared memory) whose top band differs from the one before the key.
//
//   idle:  the key is typed at a shell prompt; the shell's terminal echoes it;
//   flood: a program floods all but the top rows without pause and draws every key it reads in
//          the top row.
//
// At the idle prompt also what a key costs the terminal: the CPU time of its process, and of its
// main thread (where each of them draws), from a still screen before the first key of a round
// to a still screen after its last, over the keys. Then, for quill only, the same for a tap on
// its on-screen keyboard in kiosk mode (kiosk_tap.hpp).
//
// quill (the benchmark app) against xterm, alacritty and kitty, every one at the same grid with
// DejaVu Sans Mono at 14 pixels, at each grid asked (120 x 35, 317 x 82 and 480 x 127 unless
// told). 50 presses each: rounds of 10, in each round every terminal started afresh in an order
// that turns each round, so a change in the machine's load hits all alike. After each key the
// band must hold still again before the next.
//
//   bench_latency [--rounds N] [--presses N] [--taps N] [--no-tap] [--sizes COLSxROWS[,...]]
//
// Without --sizes, QUILL_BENCH_SIZES gives the grids when set.

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kiosk_tap.hpp"
#include "support/cpu_time.hpp"
#include "support/display.hpp"
#include "support/report.hpp"
#include "support/terminals.hpp"
#include "support/watch.hpp"

namespace {

using namespace quill::bench;

constexpr auto start_limit = std::chrono::seconds(30);
constexpr auto answer_limit = std::chrono::seconds(3);
// The band holds still this long before a key: the frames that settle the last one are drawn.
constexpr auto quiet_before_key = std::chrono::milliseconds(150);

struct Scenario {
    std::string name;
    std::string command;
    bool prompt;  // whether to wait for the shell's prompt first, and to count what the keys cost
};

// What the keys of a round cost the terminal, per key.
struct KeyCost {
    Measure process;
    Measure main_thread;
};

void presses(VirtualDisplay& display, const Terminals& terminals, const std::string& name, const Scenario& scenario,
             const Grid& grid, int round, int count, Measure& m, KeyCost& cost) {
    const Launch l = terminals.launch(name, scenario.command, grid);
    if (!display.wait_for_no_window(Clock::now() + start_limit)) return m.fail(name, "the last window stayed");
    Child child(l.argv, l.env);
    if (!child.started()) return m.fail(name, "cannot start");
    const auto deadline = Clock::now() + start_limit;
    auto window = display.wait_for_window(deadline);
    if (!window) return m.fail(name, "no window");
    std::string label = "latency-" + scenario.name + "-" + grid_name(grid) + "-" + name + "-" + std::to_string(round);
    std::replace(label.begin(), label.end(), ' ', '-');
    Watch watch(display, *window, label);
    if (scenario.prompt && !watch.wait_for_prompt(deadline)) return m.fail(name, "no prompt on screen");
    display.focus(*window);
    // What the keys cost is counted at the prompt once the start's work is done.
    const bool counted = scenario.prompt && wait_for_rest(child.pid(), deadline);
    if (scenario.prompt && !counted) cost.process.fail(name, "its process never came to rest");
    if (round == 0) watch.keep_window("window");
    std::optional<std::chrono::nanoseconds> process_before, thread_before;
    for (int i = 0; i < count; ++i) {
        auto before = watch.wait_until_still(quiet_before_key, Clock::now() + std::chrono::seconds(10));
        if (!before) return m.fail(name, "the top rows never held still");
        if (i == 0) {
            process_before = process_cpu_time(child.pid());
            thread_before = main_thread_cpu_time(child.pid());
        }
        const auto sent = Clock::now();
        display.tap(XK_a);
        auto changed = watch.wait_for_change(*before, sent + answer_limit);
        if (!changed) return m.fail(name, "no change on screen within 3 s of a key");
        m.add(name, round, std::chrono::duration<double, std::milli>(*changed - sent).count());
    }
    if (!counted) return;
    // The frames of the last key are drawn once the band holds still again.
    if (!watch.wait_until_still(quiet_before_key, Clock::now() + std::chrono::seconds(10))) {
        return cost.process.fail(name, "the top rows never held still after the last key");
    }
    const auto process_after = process_cpu_time(child.pid());
    const auto thread_after = main_thread_cpu_time(child.pid());
    auto per_key = [count](std::chrono::nanoseconds used) {
        return std::chrono::duration<double, std::milli>(used).count() / count;
    };
    if (process_before && process_after) {
        cost.process.add(name, round, per_key(*process_after - *process_before));
    } else {
        cost.process.fail(name, "no CPU clock for the process");
    }
    if (thread_before && thread_after) {
        cost.main_thread.add(name, round, per_key(*thread_after - *thread_before));
    } else {
        cost.main_thread.fail(name, "no scheduler statistics for the main thread");
    }
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5, per_round = 10, taps = 10;
    bool with_tap = true;
    const char* sizes = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        if (std::strcmp(argv[i], "--presses") == 0 && i + 1 < argc) per_round = std::max(1, std::atoi(argv[++i]));
        if (std::strcmp(argv[i], "--taps") == 0 && i + 1 < argc) taps = std::max(1, std::atoi(argv[++i]));
        if (std::strcmp(argv[i], "--no-tap") == 0) with_tap = false;
        if (std::strcmp(argv[i], "--sizes") == 0 && i + 1 < argc) sizes = argv[++i];
    }
    const auto grids = grids_asked(sizes);
    if (!grids) {
        setup_failed("latency", grids.error());
        return 1;
    }
    VirtualDisplay display(screen_for(*grids));
    if (setup_failed("latency", display.failure())) return 1;
    Terminals terminals(display.name(), *grids);
    if (setup_failed("latency", terminals.failure())) return 1;
    const Scenario scenarios[] = {
        {"idle prompt", "exec sh", true},
        {"flood", std::string("exec '") + QUILL_FLOOD_ECHO + "'", false},
    };
    bool quill_ok = true;
    const auto& names = terminals.names();
    for (const Grid& grid : *grids) {
        const std::string size = grid_name(grid);
        std::vector<std::string> summary;
        for (const Scenario& scenario : scenarios) {
            const std::string presses_text = std::to_string(rounds * per_round) + " presses";
            Measure m("latency, key to changed pixels, " + scenario.name + ", " + size + ", " + presses_text, "ms",
                      Better::lower, names);
            KeyCost cost{Measure("latency, CPU time of the terminal's process per key at the idle prompt, " + size +
                                     ", " + presses_text,
                                 "ms", Better::lower, names),
                         Measure("latency, CPU time of the terminal's main thread per key at the idle prompt, " + size +
                                     ", " + presses_text,
                                 "ms", Better::lower, names)};
            for (const auto& name : names)
                if (auto why = terminals.missing(name); !why.empty()) m.fail(name, why);
            for (int round = 0; round < rounds; ++round) {
                for (std::size_t k = 0; k < names.size(); ++k) {
                    const std::string& name = names[(k + static_cast<std::size_t>(round)) % names.size()];
                    if (!m.failed(name)) presses(display, terminals, name, scenario, grid, round, per_round, m, cost);
                }
            }
            std::printf("%s\n", m.line().c_str());
            summary.push_back(m.brief(scenario.prompt ? "idle" : "flood"));
            if (scenario.prompt) {
                std::printf("%s\n%s\n", cost.process.line().c_str(), cost.main_thread.line().c_str());
                summary.push_back(cost.process.brief("CPU/key"));
            }
            std::fflush(stdout);
            quill_ok = quill_ok && !m.failed("quill");
        }
        if (with_tap) {
            const TapCost tap = kiosk_taps(grid, rounds, taps);
            std::printf("%s\n%s\n", tap.process.line().c_str(), tap.main_thread.line().c_str());
            summary.push_back(tap.process.brief("CPU/tap"));
        }
        print_summary("latency", size, summary);
    }
    return quill_ok ? 0 : 1;
}
