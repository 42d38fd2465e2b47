#pragma once
// A program the benchmark starts: in a process group of its own, output thrown away, and ended
// with everything it started when its owner lets it go.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quill::bench {

using Clock = std::chrono::steady_clock;

class Child {
public:
    // Starts `argv` with the current environment and `env` applied (an empty value removes a
    // variable); the child's standard streams are /dev/null. started() says whether fork worked.
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Waits for the program to end by `deadline`; gives its exit status (128 + signal when a
    // signal ended it), or nothing when it still runs.
    std::optional<int> wait_until(Clock::time_point deadline);

    // Ends the program and its process group: SIGTERM, then SIGKILL after a grace period.
    void stop();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Whether `program` is an executable on PATH.
bool on_path(const std::string& program);

// The text of an exit status as wait_until gives it.
std::string describe_status(int status);

}  // namespace quill::bench
