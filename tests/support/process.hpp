#pragma once
// Runs a real program for a test: arguments, extra environment, captured output, exit status.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

extern char** environ;

namespace quill::test {

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// The current environment with `changes` applied; an empty value removes the variable.
inline std::vector<std::string> environment_with(const std::map<std::string, std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        auto name = entry.substr(0, entry.find('='));
        if (!changes.contains(name)) env.push_back(entry);
    }
    for (const auto& [k, v] : changes) {
        if (!v.empty()) env.push_back(k + "=" + v);
    }
    return env;
}

class Process {
public:
    Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
            const std::filesystem::path& cwd = {}) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        auto env_strings = environment_with(env);
        std::vector<char*> envp;
        for (auto& e : env_strings) envp.push_back(e.data());
        envp.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls from here to exec. The program dies with the test, so
            // a test that ends abnormally leaves nothing holding its output open.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) _exit(127);
            int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) _exit(127);
            ::execvpe(args[0], args.data(), envp.data());
            _exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        out_fd_ = out[0];
        err_fd_ = err[0];
    }
    ~Process() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        if (out_fd_ >= 0) ::close(out_fd_);
        if (err_fd_ >= 0) ::close(err_fd_);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }

    // Reads all output until the program closes it, then waits for its status; a program
    // still running after `limit` is killed.
    ProcessResult finish(std::chrono::seconds limit = std::chrono::seconds(30)) {
        ProcessResult r;
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (out_fd_ >= 0 || err_fd_ >= 0) {
            pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ::kill(pid_, SIGKILL);
                break;
            }
            if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
            drain(out_fd_, fds[0].revents, r.out);
            drain(err_fd_, fds[1].revents, r.err);
        }
        r.status = wait();
        return r;
    }

    int wait() {
        if (pid_ <= 0) return status_;
        int st = 0;
        while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
        return ended(st);
    }

    // Whether the program has not ended yet; once it has, its status is kept for `wait`.
    bool running() {
        if (pid_ <= 0) return false;
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) != pid_) return true;
        ended(st);
        return false;
    }

    void signal(int sig) {
        if (pid_ > 0) ::kill(pid_, sig);
    }

private:
    int ended(int st) {
        pid_ = -1;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status_;
    }
    static void drain(int& fd, short revents, std::string& into) {
        if (fd < 0 || revents == 0) return;
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            ::close(fd);
            fd = -1;
        }
    }

    pid_t pid_ = -1;
    int status_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
};

inline ProcessResult run_process(const std::vector<std::string>& argv,
                                 const std::map<std::string, std::string>& env = {},
                                 const std::filesystem::path& cwd = {}) {
    Process p(argv, env, cwd);
    return p.finish();
}

// A fresh empty folder, removed with everything in it at the end of the test.
// Whether a process still runs; a zombie nobody reaps (no init in a container) does not.
inline bool process_running(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    const char state = line[close + 2];
    return state != 'Z' && state != 'X';
}

}  // namespace quill::test
