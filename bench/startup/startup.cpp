// Start-up time of a terminal window, as a user waits for it.
//
//   prompt: from just before the process is started to the first screenshot that shows the
//           shell's prompt (screenshots polled through shared memory);
//   exit:   from just before the process is started to its exit, its program `true`;
//   cpu:    the CPU time (user and system, every thread) the terminal's own process has used
//           when the prompt is first seen, as the kernel's CPU clock of the process counts it:
//           what the start costs where no second core can take a share of it.
//
// quill (the benchmark app) against xterm, alacritty and kitty, every one at 120 x 35 cells with
// DejaVu Sans Mono at 14 pixels. A warm-up round, then rounds in which every terminal runs once,
// in an order that turns each round, so that a change in the machine's load hits all alike.
//
//   bench_startup [--rounds N]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "support/cpu_time.hpp"
#include "support/display.hpp"
#include "support/report.hpp"
#include "support/terminals.hpp"
#include "support/watch.hpp"

namespace {

using namespace quill::bench;

constexpr auto run_limit = std::chrono::seconds(30);

double ms_since(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// The user and system time a process has used so far, in milliseconds.
std::optional<double> cpu_ms(pid_t pid) {
    const auto used = process_cpu_time(pid);
    if (!used) return std::nullopt;
    return std::chrono::duration<double, std::milli>(*used).count();
}

// Exec to the prompt on screen, and the CPU time used by then; the reason when it did not come.
void prompt_run(VirtualDisplay& display, const Terminals& terminals, const std::string& name, int round, Measure& m,
                Measure& cpu) {
    const Launch l = terminals.launch(name, "exec sh");
    if (!display.wait_for_no_window(Clock::now() + run_limit)) return m.fail(name, "the last window stayed");
    const auto start = Clock::now();
    Child child(l.argv, l.env);
    if (!child.started()) return m.fail(name, "cannot start");
    const auto deadline = start + run_limit;
    auto window = display.wait_for_window(deadline);
    if (!window) {
        auto status = child.wait_until(Clock::now());
        return m.fail(name, status ? "ended before a window showed, " + describe_status(*status) : "no window");
    }
    Watch watch(display, *window, "startup-" + name + "-" + std::to_string(round));
    auto seen = watch.wait_for_prompt(deadline);
    const auto used = cpu_ms(child.pid());
    if (!seen) return m.fail(name, "no prompt on screen within " + std::to_string(run_limit.count()) + " s");
    if (round >= 0) m.add(name, round, ms_since(start, *seen));
    if (!used) return cpu.fail(name, "no CPU time in /proc");
    if (round >= 0) cpu.add(name, round, *used);
}

// Exec to exit of a terminal whose program ends at once.
void exit_run(const Terminals& terminals, const std::string& name, int round, Measure& m) {
    const Launch l = terminals.launch(name, "true");
    const auto start = Clock::now();
    Child child(l.argv, l.env);
    if (!child.started()) return m.fail(name, "cannot start");
    auto status = child.wait_until(start + run_limit);
    const auto end = Clock::now();
    if (!status) return m.fail(name, "did not exit within " + std::to_string(run_limit.count()) + " s");
    if (*status != 0) return m.fail(name, describe_status(*status));
    if (round >= 0) m.add(name, round, ms_since(start, end));
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    }
    VirtualDisplay display;
    if (setup_failed("startup", display.failure())) return 1;
    Terminals terminals(display.name());
    if (setup_failed("startup", terminals.failure())) return 1;
    Measure prompt("startup, exec to the prompt on screen", "ms", Better::lower, terminals.names());
    Measure exit("startup, exec to exit of `true`", "ms", Better::lower, terminals.names());
    Measure cpu("startup, CPU time of the terminal's process at the prompt", "ms", Better::lower, terminals.names());
    const auto& names = terminals.names();
    for (const auto& name : names) {
        if (auto why = terminals.missing(name); !why.empty()) {
            prompt.fail(name, why);
            exit.fail(name, why);
            cpu.fail(name, why);
        }
    }
    // Round -1 warms the caches and is not counted.
    for (int round = -1; round < rounds; ++round) {
        for (std::size_t k = 0; k < names.size(); ++k) {
            const std::string& name = names[(k + static_cast<std::size_t>(round + 1)) % names.size()];
            if (!prompt.failed(name)) prompt_run(display, terminals, name, round, prompt, cpu);
            if (!exit.failed(name)) exit_run(terminals, name, round, exit);
        }
    }
    std::printf("%s\n%s\n%s\n", prompt.line().c_str(), cpu.line().c_str(), exit.line().c_str());
    return prompt.failed("quill") || exit.failed("quill") ? 1 : 0;
}
