/*
 * Reads a process's cost from the kernel: CPU time of the whole process through its CPU clock, the
 * main thread's run time and resident memory from /proc. wait_for_rest samples process_cpu_time on
 * each side of a fixed sleep and turns the difference into a share of a core with percent_of_core,
 * repeating until the share is low or the deadline passes.
 */
#include "support/cpu_time.hpp"

#include <time.h>

#include <fstream>
#include <string>
#include <thread>

namespace quill::bench {

std::optional<std::chrono::nanoseconds> process_cpu_time(pid_t pid) {
    clockid_t clock = 0;
    timespec t{};
    // Either call failing, as after the process has been reaped, gives nothing rather than a zero
    // time.
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &t) != 0) return std::nullopt;
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

std::optional<std::chrono::nanoseconds> main_thread_cpu_time(pid_t pid) {
    // The first field is the time on a CPU in nanoseconds. Another process's thread has no CPU
    // clock this process may read.
    const std::string id = std::to_string(pid);
    std::ifstream in("/proc/" + id + "/task/" + id + "/schedstat");
    long long ns = 0;
    if (!(in >> ns)) return std::nullopt;
    return std::chrono::nanoseconds(ns);
}

std::optional<double> resident_mib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // The VmRSS value is in kB, so 204800 gives 200 MiB; substr(6) drops the label and stod skips
    // the blanks before the number.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return std::nullopt;
}

bool wait_for_rest(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    constexpr auto span = std::chrono::milliseconds(250);
    constexpr double most_percent = 1.0;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto before = process_cpu_time(pid);
        std::this_thread::sleep_for(span);
        const auto after = process_cpu_time(pid);
        if (!before || !after) return false;
        // For example, 2 ms of CPU over the 250 ms span is 0.8 %, which is below the bound, so the
        // process counts as resting.
        if (percent_of_core(*after - *before, span) < most_percent) return true;
    }
    return false;
}

double percent_of_core(std::chrono::nanoseconds used, std::chrono::nanoseconds span) {
    return span.count() > 0 ? 100.0 * static_cast<double>(used.count()) / static_cast<double>(span.count()) : 0;
}

}  // namespace quill::bench
