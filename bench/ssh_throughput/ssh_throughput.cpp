// How fast remote output arrives as Output events, and how long a login takes, next to the
// OpenSSH client doing the same against the same server with the same cipher.

#include <benchmark/benchmark.h>
#include <libssh/libssh.h>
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
#include <string>
#include <vector>

#include "platform/runtime.hpp"
#include "session/ssh/ssh_session.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t payload = 64u << 20;
// The cipher our session negotiates with OpenSSH's server (the library's first choice).
constexpr const char* cipher = "chacha20-poly1305@openssh.com";

struct Server {
    fs::path info_file;
    std::map<std::string, std::string> values;
    std::uint16_t port() const { return static_cast<std::uint16_t>(std::stoi(values.at("port"))); }
};

Server server;
quill::platform::Runtime* runtime = nullptr;
std::map<std::string, std::vector<double>> seconds;  // per case, one entry per iteration

fs::path fixture_script() { return fs::path(QUILL_SOURCE_DIR) / "tests/fixtures/sshd/sshd-fixture"; }

bool start_server() {
    server.info_file = fs::temp_directory_path() / ("quill-bench-sshd-" + std::to_string(::getpid()) + ".info");
    const std::string command = fixture_script().string() + " start " + server.info_file.string();
    if (std::system(command.c_str()) != 0) return false;
    std::ifstream in(server.info_file);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) server.values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return server.values.contains("port");
}

void stop_server() {
    const std::string command = fixture_script().string() + " stop " + server.info_file.string();
    (void)std::system(command.c_str());
}

std::string openssh(const std::string& extra, const std::string& remote) {
    return "ssh -q -p " + std::to_string(server.port()) + " -i " + server.values.at("client_key") +
           " -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=no"
           " -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -c " +
           cipher + " " + extra + " " + server.values.at("user") + "@127.0.0.1 '" + remote + "'";
}

quill::session::ssh::SshParams params(std::optional<std::string> command) {
    quill::session::ssh::SshParams p;
    p.host = "127.0.0.1";
    p.port = server.port();
    p.username = server.values.at("user");
    p.password.assign(server.values.at("password"));
    p.command = std::move(command);
    p.accept_new_host_keys = false;
    p.known_hosts = std::nullopt;
    // Settle the key check without a question: every host key of the server is configured.
    for (const char* name : {"host_ed25519", "host_ecdsa", "host_rsa"}) {
        std::ifstream in(server.values.at(name));
        std::string text;
        std::getline(in, text);
        ssh_key key = nullptr;
        std::string b64 = text.substr(text.find(' ') + 1);
        b64 = b64.substr(0, b64.find_first_of(" \n"));
        if (ssh_pki_import_pubkey_base64(b64.c_str(), ssh_key_type_from_name(text.substr(0, text.find(' ')).c_str()),
                                         &key) == SSH_OK) {
            unsigned char* hash = nullptr;
            size_t size = 0;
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
    bool ok = false;
};

Timing run_session(std::optional<std::string> command) {
    struct Wake {
        std::mutex mutex;
        std::condition_variable changed;
        int count = 0;
    };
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
                return timing;
            }
        }
        std::unique_lock lock(wake->mutex);
        wake->changed.wait_for(lock, 100ms, [&] { return wake->count != seen; });
    }
    return timing;
}

double timed_system(const std::string& command) {
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    return status == 0 ? took : -1;
}

const std::string remote_output = "head -c " + std::to_string(payload) + " /dev/zero";

void BM_QuillOutput(benchmark::State& state) {
    for (auto _ : state) {
        const auto timing = run_session(remote_output);
        // The pseudo-terminal passes zero bytes unchanged.
        if (!timing.ok || timing.bytes != payload) {
            state.SkipWithError("session did not deliver the whole output");
            return;
        }
        state.SetIterationTime(timing.ended);
        seconds["quill output"].push_back(timing.ended);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload));
}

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

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (::geteuid() != 0 || !start_server()) {
        std::printf("ssh throughput: skipped (needs root to start a private sshd)\n");
        return 0;
    }
    auto started = quill::platform::Runtime::start(2);
    if (!started) {
        std::printf("ssh throughput: cant start the runtime: %s\n", started.error().c_str());
        stop_server();
        return 1;
    }
    runtime = started->get();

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

    started->get()->shutdown();
    stop_server();
    return 0;
}
