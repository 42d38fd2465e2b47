/*
 * Starts a benchmark's terminal as a child process so that it, and everything it starts, can be
 * waited for and removed. The constructor forks into a new process group, with standard streams on
 * /dev/null and a kill tied to the parent's death. wait_until polls without blocking and, once the
 * child has ended, records its status and kills what is left in the group. stop and the destructor
 * end the whole group with SIGTERM, then SIGKILL if that does not work within 5 s. describe_status
 * reads the kept status, and on_path looks for a program in PATH.
 */
#include "support/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/process.hpp"

namespace quill::bench {

// The argument and environment arrays are built before fork, since the child may use only
// async-signal-safe calls.
Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    std::vector<std::string> env_strings = test::environment_with(env);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here to exec. Its own group, so that stop() reaches
        // the shells and helpers a terminal starts; it dies with the benchmark however that ends.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect; a changed parent pid catches that
        // case.
        if (::getppid() != parent) _exit(127);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    if (pid_ > 0) ::setpgid(pid_, pid_);  // either side may run first
}

Child::~Child() { stop(); }

std::optional<int> Child::wait_until(Clock::time_point deadline) {
    if (status_) return status_;
    if (pid_ <= 0) return std::nullopt;
    while (true) {
        int st = 0;
        const pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            // A normal exit keeps its code; death by a signal becomes 128 plus the signal, so
            // SIGKILL (9) gives 137.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            // Whatever it left behind in its group goes with it.
            ::kill(-pid_, SIGKILL);
            return status_;
        }
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void Child::stop() {
    if (pid_ <= 0) return;
    if (!status_) {
        ::kill(-pid_, SIGTERM);
        if (!wait_until(Clock::now() + std::chrono::seconds(5))) {
            ::kill(-pid_, SIGKILL);
            wait_until(Clock::now() + std::chrono::seconds(30));
        }
    }
    ::kill(-pid_, SIGKILL);
    pid_ = -1;
}

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        // An empty PATH entry, as in '/a:', yields a bare relative name checked from the current
        // directory; the <= bound lets that trailing entry be tried.
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

std::string describe_status(int status) {
    return status >= 128 ? "ended by signal " + std::to_string(status - 128) : "exit status " + std::to_string(status);
}

}  // namespace quill::bench
