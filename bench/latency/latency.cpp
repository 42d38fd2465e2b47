// Key latency as a user feels it: from a key sent through XTest to the first screenshot (read
// through shared memory) whose top band differs from the one before the key.
//
//   idle:  the key is typed at a shell prompt; the shell's terminal echoes it;
//   flood: a program floods all but the top rows without pause and draws every key it reads in
//          the top row.
//
// quill (the benchmark app) against xterm, alacritty and kitty, every one at 120 x 35 cells with
// DejaVu Sans Mono at 14 pixels. 50 presses each: rounds of 10, in each round every terminal
// started afresh in an order that turns each round, so a change in the machine's load hits all
// alike. After each key the band must hold still again before the next.
//
//   bench_latency [--rounds N] [--presses N]

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
    bool prompt;  // whether to wait for the shell's prompt first
};

void presses(VirtualDisplay& display, const Terminals& terminals, const std::string& name, const Scenario& scenario,
             int round, int count, Measure& m) {
    const Launch l = terminals.launch(name, scenario.command);
    if (!display.wait_for_no_window(Clock::now() + start_limit)) return m.fail(name, "the last window stayed");
    Child child(l.argv, l.env);
    if (!child.started()) return m.fail(name, "cannot start");
    const auto deadline = Clock::now() + start_limit;
    auto window = display.wait_for_window(deadline);
    if (!window) return m.fail(name, "no window");
    std::string label = "latency-" + scenario.name + "-" + name + "-" + std::to_string(round);
    std::replace(label.begin(), label.end(), ' ', '-');
    Watch watch(display, *window, label);
    if (scenario.prompt && !watch.wait_for_prompt(deadline)) return m.fail(name, "no prompt on screen");
    display.focus(*window);
    for (int i = 0; i < count; ++i) {
        auto before = watch.wait_until_still(quiet_before_key, Clock::now() + std::chrono::seconds(10));
        if (!before) return m.fail(name, "the top rows never held still");
        const auto sent = Clock::now();
        display.tap(XK_a);
        auto changed = watch.wait_for_change(*before, sent + answer_limit);
        if (!changed) return m.fail(name, "no change on screen within 3 s of a key");
        m.add(name, round, std::chrono::duration<double, std::milli>(*changed - sent).count());
    }
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5, per_round = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        if (std::strcmp(argv[i], "--presses") == 0 && i + 1 < argc) per_round = std::max(1, std::atoi(argv[++i]));
    }
    VirtualDisplay display;
    if (setup_failed("latency", display.failure())) return 1;
    Terminals terminals(display.name());
    if (setup_failed("latency", terminals.failure())) return 1;
    const Scenario scenarios[] = {
        {"idle prompt", "exec sh", true},
        {"flood", std::string("exec '") + QUILL_FLOOD_ECHO + "'", false},
    };
    bool quill_ok = true;
    const auto& names = terminals.names();
    for (const Scenario& scenario : scenarios) {
        Measure m(
            "latency, key to changed pixels, " + scenario.name + ", " + std::to_string(rounds * per_round) + " presses",
            "ms", Better::lower, names);
        for (const auto& name : names)
            if (auto why = terminals.missing(name); !why.empty()) m.fail(name, why);
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t k = 0; k < names.size(); ++k) {
                const std::string& name = names[(k + static_cast<std::size_t>(round)) % names.size()];
                if (!m.failed(name)) presses(display, terminals, name, scenario, round, per_round, m);
            }
        }
        std::printf("%s\n", m.line().c_str());
        std::fflush(stdout);
        quill_ok = quill_ok && !m.failed("quill");
    }
    return quill_ok ? 0 : 1;
}
