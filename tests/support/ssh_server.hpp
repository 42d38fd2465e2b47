#pragma once
// Test support for sessions against a real OpenSSH server: the shared server started by the
// CTest fixture, private servers a test may stop or kill, and a session driver that collects
// events with deadlines.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime.hpp"
#include "session/handle.hpp"
#include "session/ssh/params.hpp"
#include "support/process.hpp"

namespace quill::test {

struct ServerInfo {
    std::uint16_t port = 0;
    std::string user;
    std::string password;
    int pid = 0;
    std::filesystem::path dir;
    std::filesystem::path host_ed25519, host_ecdsa, host_rsa;  // .pub files
    std::filesystem::path client_key;

    // Fingerprints of the three host keys.
    std::vector<std::string> fingerprints() const;
    std::string fingerprint_of(const std::filesystem::path& pub) const;
};

// Reads an info file written by the fixture script; fails the test when it is missing.
ServerInfo read_server_info(const std::filesystem::path& file);
// The server that the CTest fixture started.
const ServerInfo& shared_server();

// A server of the test's own, stopped in the destructor.
class PrivateServer {
public:
    // `environment`: variable settings for the fixture script, such as
    // "QUILL_SSHD_EXTRA='PermitTTY no'" or "QUILL_SSHD_NPROC=1".
    explicit PrivateServer(const std::string& environment = {});
    ~PrivateServer();
    const ServerInfo& info() const { return info_; }
    // Every sshd process of this server: the listener and its descendants; none once the
    // listener was stopped, since its process id may then belong to someone else.
    std::vector<int> processes() const;
    void stop_listener();
    void signal_all(int signal) const;

private:
    std::filesystem::path info_file_;
    ServerInfo info_;
    bool listener_stopped_ = false;
};

// Parameters for the shared or a private server, the key check settled by host_keys.
session::ssh::SshParams params_for(const ServerInfo& server, std::optional<std::string> command);

// Runs one session on its own runtime and collects its events.
class SessionDriver {
public:
    explicit SessionDriver(session::ssh::SshParams params);
    ~SessionDriver();

    // Waits for the next event, at most `limit`.
    std::optional<session::SessionEvent> next(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Waits for the Ended event, collecting output on the way (trust questions are refused).
    std::optional<session::SessionOutcome> ended(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Waits until the collected output contains `text`.
    bool wait_output(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Waits for Connected (other events before it fail the wait, except Output).
    bool wait_connected(std::chrono::milliseconds limit = std::chrono::seconds(20));

    session::SessionHandle& handle() { return handle_; }
    const std::string& output() const { return output_; }
    int wakes() const;
    void release_input() { handle_.input.reset(); }

private:
    struct Wake {
        std::mutex mutex;
        std::condition_variable changed;
        int count = 0;
    };
    std::shared_ptr<Wake> wake_ = std::make_shared<Wake>();
    std::unique_ptr<platform::Runtime> runtime_;
    session::SessionHandle handle_;
    std::string output_;
};

std::string describe(const session::SessionEvent& event);

}  // namespace quill::test
