// Window throughput: how fast a whole terminal window takes a flood of output, from the start
// of its process to its exit, against the pseudo terminal alone and other terminals. Then the
// CPU time and memory of an idle window. Runs everything on its own virtual display.
//
//   bench_window_throughput [--repeat N] [--no-idle] [--no-floods] [--only NAME[,NAME...]]
//
// NAME is one of pty, quill, alacritty, kitty, xterm; the others are then skipped.
//
// Each figure is the file's size divided by the start-to-exit time (MB = 10^6 bytes); with
// --repeat the best of N runs counts.

#include <fcntl.h>
#include <imgui.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/fonts.hpp"
#include "shell/ui/imgui_painter.hpp"
#include "support/process.hpp"
#include "support/xvfb.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t file_size = 32u << 20;
constexpr int cols = 120;
constexpr int rows = 35;
// A window that has not closed by then has failed (xterm, the slowest, needs about ten seconds).
constexpr auto run_limit = std::chrono::seconds(120);

// ---- the two files ---------------------------------------------------------------------------

// 80 printable characters and a line feed, again and again.
std::string text_lines() {
    std::string out;
    out.reserve(file_size);
    for (std::size_t line = 0; out.size() < file_size; ++line) {
        for (int c = 0; c < 80; ++c) out.push_back(static_cast<char>('!' + (line + c * 7) % 94));
        out.push_back('\n');
    }
    out.resize(file_size);
    return out;
}

// Words, each in its own 256-colour foreground, ten to a line.
std::string sgr_words() {
    static const char* words[] = {"quill", "box", "terminal", "colour", "word", "frame", "cell", "glyph"};
    std::string out;
    out.reserve(file_size + 64);
    for (std::size_t i = 0; out.size() < file_size; ++i) {
        out += "\x1b[38;5;" + std::to_string(i % 256) + "m" + words[i % 8] + ' ';
        if (i % 10 == 9) out += "\x1b[0m\n";
    }
    out.resize(file_size);
    return out;
}

bool write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// ---- processes ---------------------------------------------------------------------------------

// Starts `argv` with the environment changes, output to /dev/null; nothing when fork fails.
std::optional<pid_t> spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    std::vector<std::string> env_strings = quill::test::environment_with(env);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// Waits for the process to end within `limit`; kills it when it does not. Gives whether it
// ended by itself with status 0.
bool wait_ok(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (true) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (r < 0) return false;
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Start to exit in seconds, or nothing when the program failed.
std::optional<double> timed_run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    const auto start = Clock::now();
    auto pid = spawn(argv, env);
    if (!pid || !wait_ok(*pid, run_limit)) return std::nullopt;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- the pseudo terminal alone -------------------------------------------------------------

struct PtyRun {
    double seconds = 0;
    double bytes_per_read = 0;
};

// `cat FILE` in a pseudo terminal of 120 x 35, read by nothing but a read loop.
std::optional<PtyRun> pty_limit(const fs::path& file) {
    const auto start = Clock::now();
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = rows;
    size.ws_col = cols;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        ::close(master);
        ::close(slave);
        ::execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(slave);
    std::vector<char> buffer(1 << 16);
    std::size_t total = 0, reads = 0;
    while (true) {
        const ssize_t n = ::read(master, buffer.data(), buffer.size());
        if (n > 0) {
            total += static_cast<std::size_t>(n);
            ++reads;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the last writer has gone
        }
    }
    ::close(master);
    const bool ok = wait_ok(pid, run_limit);
    if (!ok) return std::nullopt;
    return PtyRun{std::chrono::duration<double>(Clock::now() - start).count(),
                  reads > 0 ? static_cast<double>(total) / static_cast<double>(reads) : 0};
}

// ---- the terminals -------------------------------------------------------------------------

struct Setup {
    fs::path home;       // stands in for the user's folders, so no one's settings apply
    std::string display;
};

std::map<std::string, std::string> base_env(const Setup& s) {
    return {{"DISPLAY", s.display},
            {"HOME", s.home.string()},
            {"XDG_CONFIG_HOME", (s.home / "config").string()},
            {"XDG_DATA_HOME", (s.home / "data").string()},
            {"XDG_CACHE_HOME", (s.home / "cache").string()},
            {"XDG_RUNTIME_DIR", (s.home / "runtime").string()},
            {"WAYLAND_DISPLAY", ""}};
}

std::string shell_quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::vector<std::string> quill_argv() { return {QUILL_BENCH_APP}; }
std::map<std::string, std::string> quill_env(const Setup& s, const std::string& command) {
    auto env = base_env(s);
    env["QUILL_BENCH_COMMAND"] = command;
    return env;
}

std::vector<std::string> alacritty_argv(std::vector<std::string> program) {
    std::vector<std::string> argv{"alacritty", "-o", "window.dimensions.columns=" + std::to_string(cols), "-o",
                                  "window.dimensions.lines=" + std::to_string(rows), "-e"};
    argv.insert(argv.end(), program.begin(), program.end());
    return argv;
}
std::vector<std::string> kitty_argv(std::vector<std::string> program) {
    std::vector<std::string> argv{"kitty", "--config", "NONE", "-o", "initial_window_width=" + std::to_string(cols) + "c",
                                  "-o", "initial_window_height=" + std::to_string(rows) + "c", "-o",
                                  "remember_window_size=no"};
    argv.insert(argv.end(), program.begin(), program.end());
    return argv;
}
std::vector<std::string> xterm_argv(std::vector<std::string> program) {
    std::vector<std::string> argv{"xterm", "-geometry", std::to_string(cols) + "x" + std::to_string(rows), "-e"};
    argv.insert(argv.end(), program.begin(), program.end());
    return argv;
}

// The window size that makes quill's grid exactly 120 x 35 with its terminal font: the middle
// of the last cell, so rounding to whole pixels keeps the count.
bool write_quill_window_size(const Setup& s) {
    ImGui::CreateContext();
    quill::shell::Fonts fonts = quill::shell::Fonts::install(14.0f);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    const quill::term::CellSize cell = quill::shell::measure_cell(*fonts.terminal(), fonts.terminal_row_height());
    ImGui::DestroyContext();
    const fs::path dir = s.home / "config" / "bench.quill.WindowThroughput";
    fs::create_directories(dir);
    std::ofstream out(dir / "window.toml");
    out << "width = " << (cols + 0.5) * cell.width << "\nheight = " << (rows + 0.5) * cell.height << "\n";
    return static_cast<bool>(out);
}

// The runs to make; empty means all of them.
std::set<std::string> only_runs;

std::optional<double> best_of(const char* name, int repeat, const std::function<std::optional<double>()>& run) {
    std::optional<double> best;
    const std::string key = std::string(name).substr(0, std::string(name).find(' '));
    if (!only_runs.empty() && !only_runs.contains(key)) return best;
    for (int i = 0; i < repeat; ++i) {
        auto t = run();
        if (t) {
            std::printf("  %s %.3f s\n", name, *t);
        } else {
            std::printf("  %s failed\n", name);
        }
        if (t && (!best || *t < *best)) best = t;
    }
    return best;
}

std::string mbps(std::optional<double> seconds) {
    if (!seconds) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(file_size) / 1e6 / *seconds);
    return text;
}

std::string ratio(std::optional<double> num_seconds, std::optional<double> den_seconds) {
    if (!num_seconds || !den_seconds) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", *den_seconds / *num_seconds);
    return text;
}

void throughput(const Setup& s, const std::string& name, const fs::path& file, int repeat) {
    const std::string path = file.string();
    auto pty = best_of("pty limit", repeat, [&]() -> std::optional<double> {
        auto r = pty_limit(file);
        if (!r) return std::nullopt;
        std::printf("  pty reads of %.0f bytes on average\n", r->bytes_per_read);
        return r->seconds;
    });
    auto quill = best_of("quill", repeat, [&] { return timed_run(quill_argv(), quill_env(s, "exec cat " + shell_quoted(path))); });
    auto alacritty = best_of("alacritty", repeat, [&] { return timed_run(alacritty_argv({"cat", path}), base_env(s)); });
    auto kitty = best_of("kitty", repeat, [&] { return timed_run(kitty_argv({"cat", path}), base_env(s)); });
    auto xterm = best_of("xterm", repeat, [&] { return timed_run(xterm_argv({"cat", path}), base_env(s)); });
    std::optional<double> best_peer;
    for (auto t : {alacritty, kitty, xterm})
        if (t && (!best_peer || *t < *best_peer)) best_peer = t;
    std::printf("window throughput %s: quill %s MB/s, pty limit %s MB/s, alacritty %s MB/s, kitty %s MB/s, xterm %s MB/s, "
                "ratio to best peer %s, ratio to limit %s\n",
                name.c_str(), mbps(quill).c_str(), mbps(pty).c_str(), mbps(alacritty).c_str(), mbps(kitty).c_str(),
                mbps(xterm).c_str(), ratio(quill, best_peer).c_str(), ratio(quill, pty).c_str());
    std::fflush(stdout);
}

// ---- idle ------------------------------------------------------------------------------------

// CPU seconds (user + system, all threads) and resident memory in MiB of a running process.
struct Usage {
    double cpu_seconds = 0;
    double rss_mib = 0;
};

std::optional<Usage> usage_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // Fields after the name: state is field 3, utime 14, stime 15.
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < text.size()) {
        const auto end = text.find(' ', at);
        fields.push_back(text.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    if (fields.size() < 13) return std::nullopt;
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    Usage u;
    u.cpu_seconds = (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) u.rss_mib = std::stod(line.substr(6)) / 1024.0;
    }
    return u;
}

// Starts the window, lets it settle, then watches it for ten quiet seconds.
std::string idle(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    auto pid = spawn(argv, env);
    if (!pid) return "n/a";
    std::this_thread::sleep_for(std::chrono::seconds(3));
    auto before = usage_of(*pid);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    auto after = usage_of(*pid);
    ::kill(*pid, SIGTERM);
    if (!wait_ok(*pid, std::chrono::seconds(10))) {
        // it was killed if it did not go
    }
    if (!before || !after) return "n/a (the window did not stay up)";
    char text[96];
    std::snprintf(text, sizeof text, "cpu %.2f%% of a core, rss %.1f MiB",
                  100.0 * (after->cpu_seconds - before->cpu_seconds) / 10.0, after->rss_mib);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 1;
    bool with_idle = true;
    bool with_floods = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
        if (std::strcmp(argv[i], "--no-idle") == 0) with_idle = false;
        if (std::strcmp(argv[i], "--no-floods") == 0) with_floods = false;
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            std::string list = argv[++i];
            for (std::size_t at = 0; at <= list.size();) {
                const auto end = std::min(list.find(',', at), list.size());
                only_runs.insert(list.substr(at, end - at));
                at = end + 1;
            }
        }
    }
    ::signal(SIGPIPE, SIG_IGN);

    // 1. A private folder, the two files and a virtual display.
    std::string dir_template = (fs::temp_directory_path() / "window-throughput-XXXXXX").string();
    if (::mkdtemp(dir_template.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    Setup s{dir_template, {}};
    for (const char* sub : {"config", "data", "cache", "runtime"}) fs::create_directories(s.home / sub);
    fs::permissions(s.home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    const fs::path lines = s.home / "lines.txt", sgr = s.home / "sgr.txt";
    if (!write_file(lines, text_lines()) || !write_file(sgr, sgr_words())) {
        std::fprintf(stderr, "cannot write the test files\n");
        return 1;
    }
    quill::test::Xvfb xvfb(1920, 1200);
    s.display = xvfb.display();
    if (s.display.empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    if (!write_quill_window_size(s)) std::fprintf(stderr, "cannot write the window size; quill runs at its own\n");

    // 2. The floods.
    if (with_floods) {
        throughput(s, "lines", lines, repeat);
        throughput(s, "sgr", sgr, repeat);
    }

    // 3. Idle windows: quill with a quiet program, the peers with a shell.
    if (with_idle) {
        std::printf("window idle quill: %s\n", idle(quill_argv(), quill_env(s, "exec sleep 3600")).c_str());
        std::printf("window idle alacritty: %s\n", idle(alacritty_argv({"sh"}), base_env(s)).c_str());
        std::printf("window idle xterm: %s\n", idle(xterm_argv({"sh"}), base_env(s)).c_str());
    }

    std::error_code ignored;
    fs::remove_all(s.home, ignored);
    return 0;
}
