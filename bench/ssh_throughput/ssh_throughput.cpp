// How fast remote output arrives as Output events, and how long a login takes, next to the
// OpenSSH client doing the same against the same server with the same cipher. Then a flood the
// window cannot keep up with: the process's resident memory while it lasts, and how soon the
// window takes the session's end once the server stops.

#include <benchmark/benchmark.h>
#include <libssh/libssh.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/runtime.hpp"
#include "session/ssh/ssh_session.hpp"
#include "term/parser.hpp"
#include "term/screen.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// 64 << 20 is 67,108,864 bytes (64 MiB); every output case must deliver exactly this many, and
// main turns it into MB/s by dividing by 1e6.
constexpr std::size_t payload = 64u << 20;
// The cipher our session negotiates with OpenSSH's server (the library's first choice).
constexpr const char* cipher = "chacha20-poly1305@openssh.com";

// A running fixture server: the file its start command wrote, and that file's key=value pairs
// (port, user, password, client_key, the host key paths, pid). port() throws through map::at if
// the key is absent and through stoi if it is not a number.
struct Server {
    fs::path info_file;
    std::map<std::string, std::string> values;
    std::uint16_t port() const { return static_cast<std::uint16_t>(std::stoi(values.at("port"))); }
};

// The server shared by all timed cases; openssh() and params() read it by default, so start_server
// must fill it before any benchmark runs.
Server server;
// Set by main from the started runtime before the benchmarks run; every spawn dereferences it.
quill::platform::Runtime* runtime = nullptr;
// Keyed by case name; main takes medians after the run, and a key never filled yields an empty
// vector, whose median is 0.
std::map<std::string, std::vector<double>> seconds;  // per case, one entry per iteration

fs::path fixture_script() { return fs::path(QUILL_SOURCE_DIR) / "tests/fixtures/sshd/sshd-fixture"; }

// Names the info file after the case and the process id, so the main and flood servers of one run
// never share a file. Fails on a non-zero script status and succeeds only if a port line was read;
// each line splits at its first '=', lines without one are ignored, and a repeated key keeps its
// last value.
bool start_server(Server& into, const std::string& name) {
    into.info_file = fs::temp_directory_path() / ("quill-bench-" + name + "-" + std::to_string(::getpid()) + ".info");
    const std::string command = fixture_script().string() + " start " + into.info_file.string();
    if (std::system(command.c_str()) != 0) return false;
    std::ifstream in(into.info_file);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) into.values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return into.values.contains("port");
}

// Best effort: the stop command's status is ignored.
void stop_server(const Server& which) {
    const std::string command = fixture_script().string() + " stop " + which.info_file.string();
    (void)std::system(command.c_str());
}

// Builds a shell command for the system ssh client with the same port, user, key and cipher as the
// quill sessions; batch mode and a throwaway known-hosts file keep it from prompting. The remote
// command goes inside single quotes, so it must contain none itself.
std::string openssh(const std::string& extra, const std::string& remote) {
    return "ssh -q -p " + std::to_string(server.port()) + " -i " + server.values.at("client_key") +
           " -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=no"
           " -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -c " +
           cipher + " " + extra + " " + server.values.at("user") + "@127.0.0.1 '" + remote + "'";
}

// Password login with the host key check settled by fingerprints alone: new keys are not accepted
// and no known_hosts file is used, so host_keys must hold the fingerprint of whichever key the
// server offers.
quill::session::ssh::SshParams params(std::optional<std::string> command, const Server& to = server) {
    quill::session::ssh::SshParams p;
    p.host = "127.0.0.1";
    p.port = to.port();
    p.username = to.values.at("user");
    p.password.assign(to.values.at("password"));
    p.command = std::move(command);
    p.accept_new_host_keys = false;
    p.known_hosts = std::nullopt;
    // Settle the key check without a question: every host key of the server is configured.
    for (const char* name : {"host_ed25519", "host_ecdsa", "host_rsa"}) {
        // Each public key file's first line reads 'type base64 [comment]': the first field picks
        // the key type, the second is decoded, and a key that fails to import is skipped without
        // error.
        std::ifstream in(to.values.at(name));
        std::string text;
        std::getline(in, text);
        ssh_key key = nullptr;
        std::string b64 = text.substr(text.find(' ') + 1);
        b64 = b64.substr(0, b64.find_first_of(" \n"));
        if (ssh_pki_import_pubkey_base64(b64.c_str(), ssh_key_type_from_name(text.substr(0, text.find(' ')).c_str()),
                                         &key) == SSH_OK) {
            unsigned char* hash = nullptr;
            size_t size = 0;
            // The SHA-256 fingerprint string is what host_keys is checked against; the hash, the
            // fingerprint string and the key are each released with their own libssh free call.
            ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &size);
            char* fp = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, size);
            p.host_keys.emplace_back(fp);
            ssh_string_free_char(fp);
            ssh_clean_pubkey_hash(&hash);
            ssh_key_free(key);
        }
    }
    return p;
}

// Runs one session to its end; returns the seconds from spawn to `Connected` and to `Ended`.
struct Timing {
    double connected = 0;
    double ended = 0;
    std::size_t bytes = 0;
    // Set only when the session ends with the Exited outcome; a timeout or any other end leaves it
    // false.
    bool ok = false;
};

// Polls the session's event channel, sleeping between drains on a counter that the wake callback
// bumps.
Timing run_session(std::optional<std::string> command) {
    struct Wake {
        std::mutex mutex;
        std::condition_variable changed;
        int count = 0;
    };
    // Shared with the callback, so the counter stays alive even if the session calls it after this
    // function has returned.
    auto wake = std::make_shared<Wake>();
    Timing timing;
    const auto start = Clock::now();
    auto handle = quill::session::ssh::spawn_ssh_session(*runtime, params(std::move(command)), [wake] {
        std::lock_guard lock(wake->mutex);
        ++wake->count;
        wake->changed.notify_one();
    });
    const auto deadline = start + 120s;
    while (Clock::now() < deadline) {
        // The count is read before draining: a wake that lands after the drain makes it differ
        // from seen, so the wait below returns at once instead of missing it.
        int seen = 0;
        {
            std::lock_guard lock(wake->mutex);
            seen = wake->count;
        }
        while (auto event = handle.events.try_recv()) {
            using Event = quill::session::SessionEvent;
            if (auto* output = event->get_if<Event::Output>()) {
                timing.bytes += output->bytes.size();
            } else if (event->is<Event::Connected>()) {
                timing.connected = std::chrono::duration<double>(Clock::now() - start).count();
            } else if (auto* end = event->get_if<Event::Ended>()) {
                timing.ended = std::chrono::duration<double>(Clock::now() - start).count();
                timing.ok = end->outcome.is<quill::session::SessionOutcome::Exited>();
                // Returns at the first Ended; any later events are not read.
                return timing;
            }
        }
        std::unique_lock lock(wake->mutex);
        // The 100 ms limit rechecks the 120 s deadline even when no wake comes.
        wake->changed.wait_for(lock, 100ms, [&] { return wake->count != seen; });
    }
    // Reached only after 120 s without Ended; ok stays false, so the caller reports a failure.
    return timing;
}

// Wall time of the whole command, shell start-up included; any non-zero status is reported as -1.
double timed_system(const std::string& command) {
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    return status == 0 ? took : -1;
}

// Exactly payload zero bytes: 'head -c 67108864 /dev/zero'.
const std::string remote_output = "head -c " + std::to_string(payload) + " /dev/zero";

void BM_QuillOutput(benchmark::State& state) {
    for (auto _ : state) {
        const auto timing = run_session(remote_output);
        // The pseudo-terminal passes zero bytes unchanged.
        if (!timing.ok || timing.bytes != payload) {
            state.SkipWithError("session did not deliver the whole output");
            return;
        }
        // Iteration time runs from spawn to Ended, login included, like the OpenSSH cases, which
        // time the whole ssh command.
        state.SetIterationTime(timing.ended);
        seconds["quill output"].push_back(timing.ended);
    }
    // With 5 iterations this reports 5 × 67,108,864 bytes over the summed manual times.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload));
}

// tty adds -tt, forcing a remote pseudo-terminal; each mode files its times under its own key,
// which main reads back by the same names.
void BM_OpensshOutput(benchmark::State& state, bool tty) {
    const auto command = openssh(tty ? "-tt" : "", remote_output) + " > /dev/null";
    for (auto _ : state) {
        const double took = timed_system(command);
        if (took < 0) {
            state.SkipWithError("ssh failed");
            return;
        }
        state.SetIterationTime(took);
        seconds[tty ? "openssh output tty" : "openssh output"].push_back(took);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload));
}

void BM_QuillConnect(benchmark::State& state) {
    for (auto _ : state) {
        // The remote program 'true' ends at once, so the session ends soon after login; the
        // iteration time stops at Connected, not at the end.
        const auto timing = run_session("true");
        if (!timing.ok) {
            state.SkipWithError("session failed");
            return;
        }
        state.SetIterationTime(timing.connected);
        seconds["quill connect"].push_back(timing.connected);
    }
}

void BM_OpensshConnect(benchmark::State& state) {
    // Times the whole command, login through the exit of 'true', which main prints next to quill's
    // time to Connected.
    const auto command = openssh("-tt", "true") + " > /dev/null";
    for (auto _ : state) {
        const double took = timed_system(command);
        if (took < 0) {
            state.SkipWithError("ssh failed");
            return;
        }
        state.SetIterationTime(took);
        seconds["openssh connect"].push_back(took);
    }
}

// The flood: 1 GB of "clear the screen", which costs the window a whole screen of cells for
// every four bytes, so that no window keeps up with it.
constexpr const char* clear_flood = "yes $'\\033[2J' | tr -d '\\n' | head -c 1000000000";
// The server keeps running this long after Connected before it is frozen.
constexpr auto flood_time = 25s;
// After the freeze the window waits this long for the end; run_flood gives up altogether 25 + 90 +
// 30 = 145 s after it starts.
constexpr auto end_limit = 90s;

// VmRSS is given in kB: 'VmRSS:   51200 kB' parses to 51200 (stoull skips the leading spaces and
// stops at the blank) and returns 52,428,800 bytes. Returns 0 if the line is absent.
std::size_t resident_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

// The process name in /proc/<pid>/stat sits in parentheses and may itself hold ')' or spaces, so
// parsing starts after the last ')': skipping ') ' leaves 'state ppid ...'. A process that has
// gone yields an empty line and -1.
int parent_of(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int parent = -1;
    rest >> state >> parent;
    return parent;
}

// The server's listener and every process below it: its sessions and their programs.
std::vector<int> server_processes(const Server& which) {
    // Walks each numeric /proc entry up through at most 16 ancestors and counts the pid if the
    // chain reaches the listener. The walk stops at pid 1, or on -1 from a vanished process; a
    // process nested more than 16 levels down is not found.
    const int listener = std::stoi(which.values.at("pid"));
    std::vector<int> found{listener};
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        int walk = std::stoi(name);
        const int pid = walk;
        for (int depth = 0; depth < 16 && walk > 1; ++depth) {
            walk = parent_of(walk);
            if (walk == listener) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

struct FloodResult {
    // Resident bytes at Connected, before any flood output is fed.
    std::size_t idle = 0;
    // Largest resident sample from the start until the freeze.
    std::size_t peak = 0;
    std::size_t taken = 0;            // output bytes the window took while the server ran
    std::optional<double> end_after;  // seconds from the server's stop to the end taken
    // True only when the end came as Lost.
    bool ok = false;
};

// A window's way with the output: feeds it into a 120 x 35 screen for up to 16 ms a frame, with
// a short pause for drawing, and samples the resident memory once a frame.
FloodResult run_flood(const Server& flooder) {
    FloodResult result;
    auto p = params(clear_flood, flooder);
    // Keepalive every second, giving up after 2 unanswered, so a frozen server is to be noticed
    // through unanswered keepalives, since SIGSTOP leaves the TCP connection itself open.
    p.keepalive = 1s;
    p.keepalive_max = 2;
    p.connect_timeout = 1s;
    // No wake callback: the loop polls once a frame.
    auto handle = quill::session::ssh::spawn_ssh_session(*runtime, std::move(p), [] {});
    quill::term::TermParser parser;
    quill::term::TermScreen screen = quill::term::new_grid(35, 120);
    using Event = quill::session::SessionEvent;
    std::optional<Clock::time_point> flooding_since, stopped_at;
    const auto give_up = Clock::now() + flood_time + end_limit + 30s;
    while (Clock::now() < give_up) {
        const auto frame_end = Clock::now() + 16ms;
        // Drains events until the 16 ms frame budget runs out or the channel is empty; then comes
        // the 4 ms pause that stands for drawing.
        while (Clock::now() < frame_end) {
            auto event = handle.events.try_recv();
            if (!event) break;
            if (auto* output = event->get_if<Event::Output>()) {
                quill::term::feed(parser, screen, output->bytes);
                // Bytes fed after the freeze are still drawn but not counted, so taken is what
                // arrived while the server ran.
                if (!stopped_at) result.taken += output->bytes.size();
            } else if (event->is<Event::Connected>()) {
                result.idle = resident_bytes();
                flooding_since = Clock::now();
            } else if (auto* end = event->get_if<Event::Ended>()) {
                // end_after is set only when the end comes after the freeze; an end before it
                // returns with end_after empty.
                if (stopped_at) result.end_after = std::chrono::duration<double>(Clock::now() - *stopped_at).count();
                result.ok = end->outcome.is<quill::session::SessionOutcome::Lost>();
                return result;
            }
        }
        std::this_thread::sleep_for(4ms);
        if (!stopped_at) result.peak = std::max(result.peak, resident_bytes());
        // 25 s after Connected every server process is frozen with SIGSTOP: the connection stays
        // open but silent, so only the keepalive can end the session.
        if (flooding_since && !stopped_at && Clock::now() - *flooding_since >= flood_time) {
            for (int pid : server_processes(flooder)) ::kill(pid, SIGSTOP);
            stopped_at = Clock::now();
        }
        // Gives up 90 s after the freeze with no end taken; report_flood then prints that no end
        // came.
        if (stopped_at && Clock::now() - *stopped_at > end_limit) break;
    }
    return result;
}

// A second server, so freezing it leaves the main server untouched.
void report_flood() {
    Server flooder;
    if (!start_server(flooder, "flood")) {
        std::printf("ssh flood: cant start a second server\n");
        return;
    }
    const auto result = run_flood(flooder);
    // The frozen processes are continued first, since a stopped process does not act on most
    // signals until it runs again.
    for (int pid : server_processes(flooder)) ::kill(pid, SIGCONT);
    stop_server(flooder);
    // Decimal megabytes: 52,428,800 bytes prints as 52 MB.
    const double mb = 1e6;
    std::printf("ssh flood: 1 GB of ESC[2J against a 120x35 screen fed 16 ms a frame: resident %.0f MB when "
                "connected, at most %.0f MB over %lld s of flood (%.0f MB shown); ",
                static_cast<double>(result.idle) / mb, static_cast<double>(result.peak) / mb,
                static_cast<long long>(flood_time.count()), static_cast<double>(result.taken) / mb);
    if (result.end_after) {
        std::printf("the end (%s) taken %.1f s after the server stopped (keepalive 1 s, limit 2)\n",
                    result.ok ? "Lost" : "not Lost", *result.end_after);
    } else {
        std::printf("no end taken within %lld s of the server's stop\n", static_cast<long long>(end_limit.count()));
    }
}

// Takes a copy, so the recorded times keep their order. For an even count it picks the upper
// middle: of four values it returns the third smallest. Empty gives 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

// `--no-flood` leaves the flood out (for rounds that compare throughput alone).
bool take_flag(int& argc, char** argv, std::string_view flag) {
    // Removes the first matching argument by shifting the rest down and shrinking argc, so
    // benchmark::Initialize never sees a flag it does not know. Only the first occurrence is
    // removed.
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != flag) continue;
        std::copy(argv + i + 1, argv + argc, argv + i);
        --argc;
        return true;
    }
    return false;
}

int main(int argc, char** argv) {
    const bool flood = !take_flag(argc, argv, "--no-flood");
    // Not being root, or a fixture server that does not start, ends the run with status 0 and a
    // 'skipped' line rather than an error.
    if (::geteuid() != 0 || !start_server(server, "sshd")) {
        std::printf("ssh throughput: skipped (needs root to start a private sshd)\n");
        return 0;
    }
    auto started = quill::platform::Runtime::start(2);
    if (!started) {
        std::printf("ssh throughput: cant start the runtime: %s\n", started.error().c_str());
        stop_server(server);
        return 1;
    }
    // Must be set before RunSpecifiedBenchmarks, since every case reaches the runtime through this
    // global.
    runtime = started->get();

    // Fixed iteration counts and manual time: each case reports the times it measured itself, not
    // the loop's wall time.
    benchmark::RegisterBenchmark("ssh_output_64MiB/quill", BM_QuillOutput)
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ssh_output_64MiB/openssh_tty", BM_OpensshOutput, true)
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ssh_output_64MiB/openssh_no_tty", BM_OpensshOutput, false)
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ssh_connect/quill", BM_QuillConnect)
        ->Iterations(10)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ssh_connect/openssh", BM_OpensshConnect)
        ->Iterations(10)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // 67,108,864 / 1e6 = 67.1, so a median of 0.5 s gives 134 MB/s; a ratio above 1 means quill
    // was faster.
    const double mib = static_cast<double>(payload) / 1e6;
    const double quill = mib / median(seconds["quill output"]);
    const double ours_tty = mib / median(seconds["openssh output tty"]);
    const double ours_plain = mib / median(seconds["openssh output"]);
    std::printf(
        "ssh throughput: quill %.0f MB/s, openssh %.0f MB/s, ratio %.2f "
        "(openssh without a pty: %.0f MB/s, ratio %.2f)\n",
        quill, ours_tty, quill / ours_tty, ours_plain, quill / ours_plain);
    const double quill_connect = median(seconds["quill connect"]) * 1000;
    const double openssh_connect = median(seconds["openssh connect"]) * 1000;
    std::printf("ssh connect: quill %.1f ms to Connected, openssh %.1f ms for 'ssh ... true', ratio %.2f\n",
                quill_connect, openssh_connect, quill_connect / openssh_connect);

    if (flood) report_flood();

    // The runtime is shut down before the main server is stopped; the flood server was already
    // stopped in report_flood.
    started->get()->shutdown();
    stop_server(server);
    return 0;
}
