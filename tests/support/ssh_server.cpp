/*
 * Connects tests to the OpenSSH fixture. It reads the key=value info files the fixture script
 * writes, starts and stops private servers through that script, finds a server's processes through
 * /proc, and drives one session. The session's wake callback bumps a counter shared under a mutex
 * and notifies a condition variable. `next` reads that counter before it polls the event queue, so
 * a wake that lands between the poll and the wait is not lost. `ended`, `wait_output` and
 * `wait_connected` each loop over `next`, passing it whatever remains of one deadline.
 */
#include "support/ssh_server.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>
#include <sstream>

#include "session/ssh/fingerprint.hpp"
#include "session/ssh/ssh_session.hpp"
#include "support/files.hpp"

namespace quill::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

fs::path fixture_script() { return fs::path(QUILL_SOURCE_DIR) / "tests/fixtures/sshd/sshd-fixture"; }

// Searches for the last ')' because the command name in parentheses may itself hold spaces or ')'.
// The state follows, then the parent id. A vanished process gives an empty line and so -1.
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

}  // namespace

// Empty when the key text does not parse or no fingerprint text can be made from it.
std::string ServerInfo::fingerprint_of(const fs::path& pub) const {
    auto key = session::ssh::PublicKey::from_openssh_text(read_text(pub));
    if (!key) return {};
    return session::ssh::host_key_fingerprint_text(*key).value_or("");
}

std::vector<std::string> ServerInfo::fingerprints() const {
    // The order is ed25519, ecdsa, rsa. A key that does not parse leaves an empty string in its
    // place.
    return {fingerprint_of(host_ed25519), fingerprint_of(host_ecdsa), fingerprint_of(host_rsa)};
}

ServerInfo read_server_info(const fs::path& file) {
    ServerInfo info;
    std::ifstream in(file);
    if (!in) {
        // ADD_FAILURE lets the test continue, with the default info: port 0 and pid 0.
        ADD_FAILURE() << "no sshd fixture info at " << file << " (run through ctest, which starts the fixture)";
        return info;
    }
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        // Each line is split at its first '=', so a value may contain '='. A later duplicate
        // overwrites an earlier one, and lines without '=' are ignored.
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // `std::stoi` throws if "port" or "pid" is absent, because the map then yields an empty
    // string.
    info.port = static_cast<std::uint16_t>(std::stoi(values["port"]));
    info.user = values["user"];
    info.password = values["password"];
    info.pid = std::stoi(values["pid"]);
    info.dir = values["dir"];
    info.host_ed25519 = values["host_ed25519"];
    info.host_ecdsa = values["host_ecdsa"];
    info.host_rsa = values["host_rsa"];
    info.client_key = values["client_key"];
    return info;
}

const ServerInfo& shared_server() {
    // A function-local static is read once, on the first call, and its initialisation is
    // thread-safe.
    static const ServerInfo info = read_server_info(fs::path(QUILL_BINARY_DIR) / "sshd-fixture/info");
    return info;
}

PrivateServer::PrivateServer(const std::string& environment) {
    // The process id together with the object's address keeps names apart across parallel test
    // processes and among several servers in one process.
    info_file_ = fs::temp_directory_path() / ("quill-private-sshd-" + std::to_string(::getpid()) + "-" +
                                              std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".info");
    // The command runs through a shell, so the leading variable settings apply to the script
    // alone.
    const std::string command = environment + " " + fixture_script().string() + " start " + info_file_.string();
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "private sshd did not start";
        return;
    }
    // The info is read only after the script has exited with status 0.
    info_ = read_server_info(info_file_);
}

PrivateServer::~PrivateServer() {
    // A process a test has stopped would keep SIGTERM pending, so all are continued first. The
    // listener is left to the script's stop command.
    signal_all(SIGCONT);
    for (int pid : processes()) {
        if (pid != info_.pid) ::kill(pid, SIGTERM);
    }
    const std::string command = fixture_script().string() + " stop " + info_file_.string();
    (void)std::system(command.c_str());
}

std::vector<int> PrivateServer::processes() const {
    std::vector<int> found;
    // Returns empty when no server started (pid 0) or after `stop_listener`.
    if (info_.pid <= 0 || listener_stopped_) return found;
    std::vector<int> all;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (!name.empty() && std::isdigit(static_cast<unsigned char>(name[0]))) all.push_back(std::stoi(name));
    }
    found.push_back(info_.pid);
    // Descendants, found by walking parents up to the listener.
    for (int pid : all) {
        int walk = pid;
        // Walks up at most 16 ancestors and stops at pid 1, or at -1 when `parent_of` fails. For a
        // shell 900 whose parent is 850 and grandparent is listener 800, the match comes at depth
        // 1.
        for (int depth = 0; depth < 16 && walk > 1; ++depth) {
            walk = parent_of(walk);
            if (walk == info_.pid) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

void PrivateServer::stop_listener() {
    ::kill(info_.pid, SIGTERM);
    listener_stopped_ = true;
    // Waits up to 400 × 10 ms = 4 s. `process_running` counts a zombie as ended.
    for (int i = 0; i < 400 && process_running(info_.pid); ++i) std::this_thread::sleep_for(10ms);
}

void PrivateServer::signal_all(int signal) const {
    // The process list is gathered anew on every call.
    for (int pid : processes()) ::kill(pid, signal);
}

session::ssh::SshParams params_for(const ServerInfo& server, std::optional<std::string> command) {
    session::ssh::SshParams params;
    params.host = "127.0.0.1";
    params.port = server.port;
    params.username = server.user;
    params.password.assign(server.password);
    params.term = "xterm-256color";
    params.host_keys = server.fingerprints();
    params.command = std::move(command);
    // The limit covers the password step too, and a loaded machine running many servers at once
    // has taken over 5 s for it; the tests of the limit itself set their own.
    params.connect_timeout = 15s;
    params.keepalive = 5s;
    params.keepalive_max = 3;
    params.cols = 80;
    params.rows = 24;
    return params;
}

SessionDriver::SessionDriver(session::ssh::SshParams params) {
    auto runtime = platform::Runtime::start(2);
    // On failure `runtime_` stays null and `handle_` stays default, so the destructor still works.
    if (!runtime) {
        ADD_FAILURE() << runtime.error();
        return;
    }
    runtime_ = std::move(*runtime);
    // The callback holds its own shared_ptr, so the counter outlives the driver if the session
    // calls back late.
    auto wake = wake_;
    handle_ = session::ssh::spawn_ssh_session(*runtime_, std::move(params), [wake] {
        std::lock_guard lock(wake->mutex);
        ++wake->count;
        wake->changed.notify_all();
    });
}

SessionDriver::~SessionDriver() {
    handle_ = session::SessionHandle{};
    if (runtime_) runtime_->shutdown();
}

int SessionDriver::wakes() const {
    std::lock_guard lock(wake_->mutex);
    return wake_->count;
}

std::optional<session::SessionEvent> SessionDriver::next(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        int seen = 0;
        {
            std::lock_guard lock(wake_->mutex);
            // The count is taken before polling, so the predicate below sees any wake that comes
            // after `try_recv` and returns at once.
            seen = wake_->count;
        }
        auto event = handle_.events.try_recv();
        if (event) {
            if (auto* output = event->get_if<session::SessionEvent::Output>()) {
                // Output is collected here for every caller, so `wait_output` can find text split
                // across events.
                output_.append(output->bytes.begin(), output->bytes.end());
            }
            return std::move(*event);
        }
        // Only a closed queue ends the wait early; an empty one falls through to wait for a wake.
        if (event.error() == session::RecvError::closed) return std::nullopt;
        std::unique_lock lock(wake_->mutex);
        // `wait_until` returns false only when the deadline passes with the count still unchanged.
        if (!wake_->changed.wait_until(lock, deadline, [&] { return wake_->count != seen; })) {
            return std::nullopt;
        }
    }
}

std::optional<session::SessionOutcome> SessionDriver::ended(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The remaining time is recomputed on each pass, so every event shares one deadline.
        // Events other than Ended are dropped.
        if (left.count() <= 0) return std::nullopt;
        auto event = next(left);
        if (!event) return std::nullopt;
        if (auto* end = event->get_if<session::SessionEvent::Ended>()) return end->outcome;
    }
}

bool SessionDriver::wait_output(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Collected output is checked first, so text that arrived earlier returns true without
    // waiting.
    while (output_.find(text) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        auto event = next(left);
        if (!event) return false;
        // An Ended event fails the test, since no more output can arrive after it.
        if (event->is<session::SessionEvent::Ended>()) {
            ADD_FAILURE() << "ended while waiting for output: " << describe(*event);
            return false;
        }
    }
    return true;
}

bool SessionDriver::wait_connected(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        auto event = next(left);
        if (!event) return false;
        if (event->is<session::SessionEvent::Connected>()) return true;
        // Output may come before Connected and is still collected by `next`; any other event type
        // fails.
        if (!event->is<session::SessionEvent::Output>()) {
            ADD_FAILURE() << "unexpected event before Connected: " << describe(*event);
            return false;
        }
    }
}

std::string describe(const session::SessionEvent& event) { return event.describe(); }

}  // namespace quill::test
