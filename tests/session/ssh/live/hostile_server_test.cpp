// Servers that break the protocol on purpose, made with paramiko: one that opens channel after
// channel towards the client, one that writes past the channel's window, one that never
// answers the password but keeps the connection busy. None of them holds the session's memory
// or its end; a server that keeps to the window may still flood to the end.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "session/event_channel.hpp"
#include "session/ssh/channel_callbacks.hpp"
#include "session/ssh/fingerprint.hpp"
#include "session/ssh/public_key.hpp"
#include "support/process.hpp"
#include "support/ssh_server.hpp"
#include "support/temp_dir.hpp"

namespace quill::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using session::SessionEvent;
using session::SessionOutcome;

constexpr std::size_t mib = 1024 * 1024;

// This process's resident memory now.
std::size_t resident_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
    }
    return 0;
}

std::string read_all(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The paramiko server in one of its modes, for one connection.
class HostileServer {
public:
    HostileServer(const std::string& mode, std::size_t count)
        : process_({"/usr/bin/python3", QUILL_SOURCE_DIR "/tests/session/ssh/live/hostile_server.py", mode,
                    folder_.path().string(), std::to_string(count)}) {
        const auto until = Clock::now() + 20s;
        while (!std::filesystem::exists(folder_.path() / "port") && Clock::now() < until && process_.running()) {
            std::this_thread::sleep_for(10ms);
        }
        const auto port = read_all(folder_.path() / "port");
        if (port.empty()) {
            ADD_FAILURE() << "the server did not start: " << process_.finish(1s).err;
            return;
        }
        port_ = static_cast<std::uint16_t>(std::stoi(port));
        auto key = session::ssh::PublicKey::from_openssh_text(read_all(folder_.path() / "host_key.pub"));
        if (key) fingerprint_ = session::ssh::host_key_fingerprint_text(*key).value_or("");
    }

    session::ssh::SshParams params() const {
        session::ssh::SshParams params;
        params.host = "127.0.0.1";
        params.port = port_;
        params.username = "user";
        params.password.assign(std::string_view("password"));
        params.host_keys = {fingerprint_};
        params.command = "run";
        params.connect_timeout = 5s;
        params.keepalive = 5s;
        params.keepalive_max = 3;
        params.cols = 80;
        params.rows = 24;
        return params;
    }

    // What the server printed at its end, "name value" a line.
    std::map<std::string, std::size_t> report(std::chrono::seconds limit = 60s) {
        const auto result = process_.finish(limit);
        std::map<std::string, std::size_t> values;
        std::istringstream lines(result.out);
        std::string name;
        std::size_t value = 0;
        while (lines >> name >> value) values[name] = value;
        if (values.empty()) ADD_FAILURE() << "the server said nothing: " << result.err;
        return values;
    }

private:
    TempDir folder_;
    Process process_;
    std::uint16_t port_ = 0;
    std::string fingerprint_;
};

// Takes events, counting output, until the end (or `limit`); the highest resident memory on
// the way.
struct Taken {
    std::optional<SessionOutcome> outcome;
    std::size_t output = 0;
    std::size_t peak = 0;
};
Taken take_until_end(session::SessionHandle& handle, std::chrono::seconds limit) {
    Taken taken;
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        taken.peak = std::max(taken.peak, resident_bytes());
        auto event = handle.events.try_recv();
        if (!event) {
            std::this_thread::sleep_for(2ms);
            continue;
        }
        if (auto* output = event->get_if<SessionEvent::Output>()) taken.output += output->bytes.size();
        if (auto* end = event->get_if<SessionEvent::Ended>()) {
            taken.outcome = end->outcome;
            break;
        }
    }
    return taken;
}

TEST(SshHostileServer, ChannelsTheServerOpensAreRefusedAndForgotten) {
    constexpr std::size_t opens = 100000;
    HostileServer server("storm", opens);
    SessionDriver driver(server.params());
    ASSERT_TRUE(driver.wait_connected());
    const std::size_t quiet = resident_bytes();
    std::size_t peak = quiet;
    bool over = false;
    const auto until = Clock::now() + 90s;
    while (!over && Clock::now() < until) {
        over = driver.wait_output("storm over", 100ms);
        peak = std::max(peak, resident_bytes());
    }
    ASSERT_TRUE(over) << "the storm did not end; peak " << peak << " after a quiet " << quiet;
    RecordProperty("resident_growth_bytes", std::to_string(peak - quiet));
    // Each open kept would have held about 2 KB.
    EXPECT_LT(peak - quiet, 8 * mib) << "peak " << peak << " after a quiet " << quiet;
    // The session goes on through the storm, to the program's clean end.
    const auto outcome = driver.ended(60s);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, SessionOutcome{SessionOutcome::Exited{}});
    auto seen = server.report();
    EXPECT_EQ(seen["refused"], opens);
    EXPECT_EQ(seen["prohibited"], opens);
}

struct FloodCase {
    const char* name;
    const char* mode;
};
void PrintTo(const FloodCase& flood, std::ostream* out) { *out << flood.name; }

class SshWindowOverrun : public testing::TestWithParam<FloodCase> {};

// The window stalls: the server goes on regardless. The session ends, having held no more than
// the window it granted, before the server's flood is through.
TEST_P(SshWindowOverrun, EndsTheSessionWithinTheGrantedWindow) {
    HostileServer server(GetParam().mode, 256);
    SessionDriver driver(server.params());
    auto& handle = driver.handle();
    ASSERT_TRUE(driver.wait_connected());
    const std::size_t quiet = resident_bytes();
    std::size_t peak = quiet;
    // The window takes nothing while the server floods.
    const auto until = Clock::now() + 30s;
    while (handle.events.queued_output() < session::queued_output_limit && Clock::now() < until) {
        std::this_thread::sleep_for(2ms);
    }
    const auto stalled = Clock::now() + 2s;
    while (Clock::now() < stalled) {
        peak = std::max(peak, resident_bytes());
        std::this_thread::sleep_for(2ms);
    }
    const auto taken = take_until_end(handle, 20s);
    peak = std::max(peak, taken.peak);
    ASSERT_TRUE(taken.outcome) << "no end";
    EXPECT_EQ(*taken.outcome,
              SessionOutcome{SessionOutcome::Unreachable{"the server sent more than the window allows"}});
    EXPECT_LT(server.report()["sent"], 256 * mib) << "the flood went through";
    // The event channel's output; what the library holds, at most its window and a packet; what
    // was taken from it, one window at most; and 4 MiB for what is on the way and what the
    // allocator keeps. A flood that is not held back passes 80 MB here.
    RecordProperty("resident_growth_bytes", std::to_string(peak - quiet));
    EXPECT_LT(peak - quiet, session::queued_output_limit + 2 * session::ssh::window_allowance + 4 * mib)
        << "peak " << peak << " after a quiet " << quiet;
}

INSTANTIATE_TEST_SUITE_P(Streams, SshWindowOverrun,
                         testing::Values(FloodCase{"Output", "overrun"}, FloodCase{"ErrorOutput", "overrun-stderr"}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

class SshPoliteFlood : public testing::TestWithParam<FloodCase> {};

// A server that keeps to the window floods on through a stalled window to its end, nothing lost.
TEST_P(SshPoliteFlood, RunsToItsEnd) {
    constexpr std::size_t flood = 64;
    HostileServer server(GetParam().mode, flood);
    SessionDriver driver(server.params());
    auto& handle = driver.handle();
    ASSERT_TRUE(driver.wait_connected());
    std::this_thread::sleep_for(1500ms);
    const auto taken = take_until_end(handle, 60s);
    ASSERT_TRUE(taken.outcome) << "no end";
    EXPECT_EQ(*taken.outcome, SessionOutcome{SessionOutcome::Exited{}});
    EXPECT_EQ(taken.output, flood * mib);
    EXPECT_EQ(server.report()["sent"], flood * mib);
}

INSTANTIATE_TEST_SUITE_P(Streams, SshPoliteFlood,
                         testing::Values(FloodCase{"Output", "polite"}, FloodCase{"ErrorOutput", "polite-stderr"}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// The server takes the connection and the handshake, then leaves the password unanswered while
// it sends SSH_MSG_IGNORE every 100 ms: traffic that answers nothing does not hold the login.
TEST(SshHostileServer, ALoginLeftUnansweredEndsWithinTheConnectLimit) {
    HostileServer server("ignore", 0);
    auto params = server.params();
    params.connect_timeout = 2s;
    params.keepalive = 1s;
    params.keepalive_max = 2;
    const auto start = Clock::now();
    SessionDriver driver(std::move(params));
    const auto outcome = driver.ended(10s);
    const auto took = Clock::now() - start;
    RecordProperty("end_after_ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    ASSERT_TRUE(outcome) << "still connecting";
    EXPECT_EQ(*outcome, SessionOutcome{SessionOutcome::Unreachable{"server didnt answer"}});
    EXPECT_LT(took, 2s + 1s);
}

}  // namespace
}  // namespace quill::test
