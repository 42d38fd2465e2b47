// The name lookup of a login and of the reachability probe keeps to their time limits, also when
// the name server never answers. Each test runs again in a private network of its own (see
// private_network.hpp), where the resolver asks only a name server that stays silent.

#include <gtest/gtest.h>

// Asio's inlined scheduler code trips this middle-end warning; it is not ours to fix.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include <asio.hpp>

#include <future>
#include <optional>
#include <thread>

#include "private_network.hpp"
#include "support/ssh_server.hpp"
#include "session/ssh/name_lookup.hpp"
#include "session/ssh/ssh_session.hpp"
#include "session/ssh/ssh_task.hpp"

namespace quill::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using session::SessionEvent;
using session::SessionOutcome;

// Timing slack for a loaded machine. Without the fix the resolver alone waits 30 s a try.
constexpr auto slack = 1500ms;

session::ssh::SshParams params_for_host(std::string host, std::uint16_t port, std::chrono::milliseconds limit) {
    session::ssh::SshParams params;
    params.host = std::move(host);
    params.port = port;
    params.username = "nobody";
    params.password.assign("never sent");
    params.command = "true";
    params.connect_timeout = limit;
    return params;
}

// The outcome a session ends with, polled until `deadline`.
std::optional<SessionOutcome> ended_by(session::SessionHandle& handle, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        auto event = handle.events.try_recv();
        if (event) {
            if (auto* end = event->get_if<SessionEvent::Ended>()) return end->outcome;
            continue;
        }
        if (event.error() == session::RecvError::closed) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

TEST(SshNameLookup, ASilentNameServerEndsTheLoginWithinTheConnectTimeout) {
    if (!in_private_network()) return;
    // Released after the name server has spoken, so that no lookup is left waiting.
    std::optional<SessionDriver> driver;
    SilentNameServer names;
    ASSERT_TRUE(names.listening());

    const auto start = Clock::now();
    driver.emplace(params_for_host(silent_name, 22, 2s));
    const auto outcome = driver->ended(2s + 2 * slack);
    const auto took = Clock::now() - start;
    ASSERT_TRUE(outcome) << "no end while the name server stayed silent";
    EXPECT_EQ(*outcome, SessionOutcome{SessionOutcome::Unreachable{"timed out"}});
    EXPECT_LT(took, 2s + slack);
    EXPECT_GE(names.queries(), 1u) << "the lookup never reached the name server";

    // The abandoned lookup's answer comes now and is dropped: the session says nothing more.
    names.speak();
    EXPECT_FALSE(driver->next(500ms));

    // And the next login finds the lookups free again and takes the server's answer.
    SessionDriver again(params_for_host(silent_name, 22, 2s));
    const auto refused = again.ended(2s);
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, SessionOutcome{SessionOutcome::Unreachable{"Host not found (authoritative)"}});
}

TEST(SshNameLookup, TheProbeOfASilentNameEndsWithinItsCap) {
    if (!in_private_network()) return;
    struct Case {
        std::chrono::milliseconds connect_timeout;
        std::chrono::milliseconds cap;
    };
    for (const auto& [connect_timeout, cap] : {Case{10s, 3s}, Case{2s, 2s}}) {
        SCOPED_TRACE(connect_timeout.count());
        std::unique_ptr<platform::Runtime> runtime = std::move(*platform::Runtime::start(2));
        SilentNameServer names;
        ASSERT_TRUE(names.listening());
        const auto params = params_for_host(silent_name, 22, connect_timeout);
        const auto start = Clock::now();
        auto probed = asio::co_spawn(runtime->context(), session::ssh::probe_server("session closed", params),
                                     asio::use_future);
        ASSERT_EQ(probed.wait_for(cap + 2 * slack), std::future_status::ready) << "the probe never ended";
        const auto took = Clock::now() - start;
        EXPECT_EQ(probed.get(), SessionOutcome{SessionOutcome::Unreachable{"session closed"}});
        EXPECT_LT(took, cap + slack);
        EXPECT_GE(took, cap - 100ms) << "the probe did not wait for the name server";
        // The name server speaks before the runtime goes, so no lookup is left waiting.
        names.speak();
    }
}

TEST(SshNameLookup, StuckLookupsHoldUpNoOtherLogin) {
    if (!in_private_network()) return;
    std::unique_ptr<platform::Runtime> runtime = std::move(*platform::Runtime::start(2));
    SilentNameServer names;
    ASSERT_TRUE(names.listening());
    std::vector<session::SessionHandle> silent;
    // Several at once: each ends in time, and none holds up the others.
    for (std::size_t i = 0; i < 6; ++i) {
        silent.push_back(session::ssh::spawn_ssh_session(*runtime, params_for_host(silent_name, 22, 2s), [] {}));
    }
    const auto start = Clock::now();
    // An address needs no lookup; nothing listens on the discard port in this network.
    auto direct = session::ssh::spawn_ssh_session(*runtime, params_for_host("127.0.0.1", 9, 2s), [] {});
    const auto refused = ended_by(direct, start + slack);
    ASSERT_TRUE(refused) << "a login to an address waited for the stuck lookups";
    EXPECT_EQ(*refused, SessionOutcome{SessionOutcome::Unreachable{"Connection refused"}});
    for (auto& handle : silent) {
        const auto outcome = ended_by(handle, start + 2s + slack);
        ASSERT_TRUE(outcome) << "a login waiting for a lookup thread outlived its limit";
        EXPECT_EQ(*outcome, SessionOutcome{SessionOutcome::Unreachable{"timed out"}});
    }
    names.speak();
}

// Closing the window while a login looks up a name the name server leaves unanswered: the
// runtime, and with it the program, goes at once.
TEST(SshNameLookup, AStuckLookupDoesNotHoldUpTheExit) {
    if (!in_private_network()) return;
    std::unique_ptr<platform::Runtime> runtime = std::move(*platform::Runtime::start(2));
    SilentNameServer names;
    ASSERT_TRUE(names.listening());
    std::optional<session::SessionHandle> login =
        session::ssh::spawn_ssh_session(*runtime, params_for_host(silent_name, 22, 10s), [] {});
    const auto asked = Clock::now() + 5s;
    while (names.queries() == 0 && Clock::now() < asked) std::this_thread::sleep_for(5ms);
    ASSERT_GT(names.queries(), 0u) << "the lookup never reached the name server";
    const auto start = Clock::now();
    login.reset();
    runtime->shutdown();
    runtime.reset();
    const auto took = Clock::now() - start;
    RecordProperty("exit_after_ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, 1s);
}

}  // namespace
}  // namespace quill::test
