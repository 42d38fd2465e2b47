// Start-up time of a window whose program ends at once: our app (local program `true`, window
// closing when it ends) against `xterm -e true` and `alacritty -e true`, all at 120 x 35 cells,
// on a private virtual X display. Each time runs from just before the process is started to
// its exit; the runs of the three alternate so a change in the machine's load hits all alike.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/xvfb.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int runs = 7;
constexpr auto run_limit = std::chrono::seconds(30);

struct Peer {
    std::string name;
    std::vector<std::string> argv;
    std::vector<double> ms;
    std::string failure;
};

// Whether `program` is found on PATH.
bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// One run: the milliseconds from fork to exit, or the reason it failed.
std::optional<double> run_once(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                               std::string& failure) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        failure = "fork failed";
        return std::nullopt;
    }
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    while (true) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (Clock::now() - start > run_limit) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            failure = "did not exit within " + std::to_string(run_limit.count()) + " s";
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        failure = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                    : "signal " + std::to_string(WTERMSIG(status));
        return std::nullopt;
    }
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string figure(const Peer& p) {
    if (!p.failure.empty()) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", median(p.ms));
    return text;
}

}  // namespace

int main() {
    // 1. A display of our own, and per-user folders that are nobody's.
    quill::test::Xvfb xvfb(1920, 1200);
    if (xvfb.display().empty()) {
        std::fprintf(stderr, "startup: Xvfb did not start\n");
        return 1;
    }
    char home_template[] = "/tmp/quill-startup-XXXXXX";
    if (::mkdtemp(home_template) == nullptr) return 1;
    const std::filesystem::path home(home_template);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "DISPLAY" && name != "HOME" && name != "XDG_CONFIG_HOME" && name != "XDG_DATA_HOME" &&
            name != "WAYLAND_DISPLAY") {
            env.push_back(entry);
        }
    }
    env.push_back("DISPLAY=" + xvfb.display());
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());

    // 2. The three, each at 120 x 35 cells.
    std::vector<Peer> peers = {
        {"quill", {QUILL_STARTUP_APP}, {}, {}},
        {"xterm", {"xterm", "-geometry", "120x35", "-e", "true"}, {}, {}},
        {"alacritty",
         {"alacritty", "-o", "window.dimensions.columns=120", "-o", "window.dimensions.lines=35", "-e", "true"},
         {},
         {}},
    };
    for (auto& p : peers) {
        if (p.name != "quill" && !on_path(p.argv[0])) p.failure = "not installed (scripts/setup installs it)";
    }

    // 3. One run each to warm the caches, then the measured rounds.
    for (int round = -1; round < runs; ++round) {
        for (auto& p : peers) {
            if (!p.failure.empty()) continue;
            std::string failure;
            auto ms = run_once(p.argv, env, failure);
            if (!ms) {
                p.failure = failure;
                continue;
            }
            if (round >= 0) p.ms.push_back(*ms);
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);

    // 4. Medians.
    for (const auto& p : peers) {
        if (!p.failure.empty()) std::fprintf(stderr, "startup: %s: %s\n", p.name.c_str(), p.failure.c_str());
    }
    std::string ratio = "n/a";
    if (peers[0].failure.empty() && peers[1].failure.empty()) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", median(peers[0].ms) / median(peers[1].ms));
        ratio = text;
    }
    std::printf("startup: quill %s ms, xterm %s ms, alacritty %s ms, ratio to xterm %s\n", figure(peers[0]).c_str(),
                figure(peers[1]).c_str(), figure(peers[2]).c_str(), ratio.c_str());
    return peers[0].failure.empty() ? 0 : 1;
}
