// How a flood looks and how it stops, as a user sees it:
//
//   updates: while a program floods the screen without pause, how often the pixels of a band
//       across the middle of the window change (polled through shared memory), and the longest
//       time they stand still, over three seconds of flood;
//   Ctrl+C:  while `yes` floods, from Ctrl+C sent through XTest to the first screenshot that
//       shows the prompt the shell then prints at the top.
//
// quill (the benchmark app) against xterm, alacritty and kitty, every one at 120 x 35 cells with
// DejaVu Sans Mono at 14 pixels, in rounds, each terminal started afresh in an order that turns
// each round, so that a change in the machine's load hits all alike.
//
//   bench_flood_pace [--rounds N] [--presses N] [--only NAME[,NAME...]]
//
// NAME is one of quill, quill-before, xterm, alacritty, kitty; the others are then left out.

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/display.hpp"
#include "support/report.hpp"
#include "support/terminals.hpp"
#include "support/watch.hpp"

namespace {

using namespace quill::bench;
using Ms = std::chrono::duration<double, std::milli>;

constexpr auto start_limit = std::chrono::seconds(30);
constexpr auto watched_flood = std::chrono::seconds(3);
constexpr auto prompt_limit = std::chrono::seconds(5);
constexpr auto flood_before_interrupt = std::chrono::milliseconds(500);
constexpr auto poll = std::chrono::microseconds(250);

// A copy of a band's pixels, to compare the next screenshot with.
std::vector<std::uint32_t> pixels_of(const Pixels& p) {
    std::vector<std::uint32_t> out;
    out.reserve(static_cast<std::size_t>(p.width) * p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) out.push_back(p.at(x, y));
    return out;
}

struct Started {
    std::unique_ptr<Child> child;
    std::optional<Window> window;
};

Started start(VirtualDisplay& display, const Terminals& terminals, const std::string& name, const std::string& command,
              Measure& m) {
    Started s;
    const Launch l = terminals.launch(name, command);
    if (!display.wait_for_no_window(Clock::now() + start_limit)) {
        m.fail(name, "the last window stayed");
        return s;
    }
    s.child = std::make_unique<Child>(l.argv, l.env);
    if (!s.child->started()) {
        m.fail(name, "cannot start");
        return s;
    }
    s.window = display.wait_for_window(Clock::now() + start_limit);
    if (!s.window) m.fail(name, "no window");
    return s;
}

// The moments the middle band changed over `span`, from the first change on.
std::vector<Clock::time_point> changes(Watch& watch, VirtualDisplay& display, Window window, Clock::duration span) {
    std::vector<Clock::time_point> seen;
    std::vector<std::uint32_t> last;
    const auto give_up = Clock::now() + start_limit;
    std::optional<Clock::time_point> end;
    while (Clock::now() < (end ? *end : give_up)) {
        auto area = display.area_of(window);
        if (!area) break;
        auto band = watch.band(area->height / 2, top_band_height);
        if (band) {
            auto now = pixels_of(*band);
            if (!last.empty() && now != last) {
                seen.push_back(Clock::now());
                if (!end) end = seen.front() + span;
            }
            last = std::move(now);
        }
        std::this_thread::sleep_for(poll);
    }
    return seen;
}

void updates(VirtualDisplay& display, const Terminals& terminals, const std::string& name, int round, Measure& rate,
             Measure& gap) {
    Started s = start(display, terminals, name, std::string("exec '") + QUILL_FLOOD_ECHO + "'", rate);
    if (!s.window) return gap.fail(name, "no window");
    Watch watch(display, *s.window, "pace-" + name + "-" + std::to_string(round));
    const auto seen = changes(watch, display, *s.window, watched_flood);
    if (seen.size() < 2) {
        rate.fail(name, "the flood did not show");
        gap.fail(name, "the flood did not show");
        return;
    }
    double longest = 0;
    for (std::size_t i = 1; i < seen.size(); ++i) longest = std::max(longest, Ms(seen[i] - seen[i - 1]).count());
    rate.add(name, round,
             static_cast<double>(seen.size() - 1) / std::chrono::duration<double>(seen.back() - seen.front()).count());
    gap.add(name, round, longest);
}

// The shell command: `yes` until Ctrl+C, then the prompt at the top of a cleared screen, a short
// rest, and `yes` again; the shell itself lives on through each Ctrl+C.
std::string interrupted_yes() {
    return "trap : INT; while :; do yes; printf '\\033[H\\033[2J%s' \"$PS1\"; sleep 0.4; done";
}

void interrupts(VirtualDisplay& display, const Terminals& terminals, const std::string& name, int round, int count,
                Measure& m) {
    Started s = start(display, terminals, name, interrupted_yes(), m);
    if (!s.window) return;
    Watch watch(display, *s.window, "interrupt-" + name + "-" + std::to_string(round));
    display.focus(*s.window);
    for (int i = 0; i < count; ++i) {
        // The flood is on once the prompt has gone from the top; it then runs for a while, so
        // that whatever a terminal lets pile up has piled up.
        const auto deadline = Clock::now() + start_limit;
        bool flooding = false;
        while (!flooding && Clock::now() < deadline) {
            auto top = watch.band(0, top_band_height);
            flooding = top && !shows_prompt(*top);
            if (!flooding) std::this_thread::sleep_for(poll);
        }
        if (!flooding) return m.fail(name, "the flood did not show");
        std::this_thread::sleep_for(flood_before_interrupt);
        const auto sent = Clock::now();
        display.tap_with_control(XK_c);
        auto prompt = watch.wait_for_prompt(sent + prompt_limit);
        if (!prompt) return m.fail(name, "no prompt within 5 s of Ctrl+C");
        m.add(name, round, Ms(*prompt - sent).count());
    }
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5, presses = 4;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        if (std::strcmp(argv[i], "--presses") == 0 && i + 1 < argc) presses = std::max(1, std::atoi(argv[++i]));
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = "," + std::string(argv[++i]) + ",";
    }
    VirtualDisplay display;
    if (setup_failed("flood pace", display.failure())) return 1;
    Terminals terminals(display.name());
    if (setup_failed("flood pace", terminals.failure())) return 1;
    std::vector<std::string> names = terminals.names();
    std::erase_if(names,
                  [&](const std::string& n) { return !only.empty() && only.find("," + n + ",") == std::string::npos; });
    Measure rate("flood pace, screen updates a second over 3 s of flood", "updates/s", Better::higher, names);
    Measure gap("flood pace, longest time between updates over 3 s of flood", "ms", Better::lower, names);
    Measure stop(
        "flood pace, Ctrl+C during yes to the prompt on screen, " + std::to_string(rounds * presses) + " presses", "ms",
        Better::lower, names);
    for (const auto& name : names) {
        if (auto why = terminals.missing(name); !why.empty()) {
            rate.fail(name, why);
            gap.fail(name, why);
            stop.fail(name, why);
        }
    }
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < names.size(); ++k) {
            const std::string& name = names[(k + static_cast<std::size_t>(round)) % names.size()];
            if (!rate.failed(name) && !gap.failed(name)) updates(display, terminals, name, round, rate, gap);
            if (!stop.failed(name)) interrupts(display, terminals, name, round, presses, stop);
        }
    }
    std::printf("%s\n%s\n%s\n", rate.line().c_str(), gap.line().c_str(), stop.line().c_str());
    return rate.failed("quill") || stop.failed("quill") ? 1 : 0;
}
