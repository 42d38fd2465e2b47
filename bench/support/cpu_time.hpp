#pragma once
// What a terminal's process has cost so far: its CPU time, all threads or only the main one (the
// thread that draws the window in quill and in every peer: xterm has no other, alacritty and
// kitty read the pseudo terminal on threads of their own), and its resident memory.

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace quill::bench {

// User and system time of every thread of the process, to the nanosecond (the kernel's CPU clock
// of the process); nothing once the process has gone.
std::optional<std::chrono::nanoseconds> process_cpu_time(pid_t pid);

// The time the process's main thread has run, to the nanosecond (its scheduler statistics).
std::optional<std::chrono::nanoseconds> main_thread_cpu_time(pid_t pid);

// The process's resident memory in MiB.
std::optional<double> resident_mib(pid_t pid);

// Waits until the process rests: less than 1 % of a core over a quarter of a second, so that the
// work of its start (faces built on a thread of its own, the first frames) is not counted as the
// cost of what comes next. False when it did not by `deadline`, or has gone.
bool wait_for_rest(pid_t pid, std::chrono::steady_clock::time_point deadline);

// The share of one core that `used` is over `span`, in per cent.
double percent_of_core(std::chrono::nanoseconds used, std::chrono::nanoseconds span);

}  // namespace quill::bench
