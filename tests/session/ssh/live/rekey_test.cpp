// A later key exchange must keep the server's key the one the check judged at the login.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "rekey_server.hpp"
#include "support/ssh_server.hpp"

namespace quill::test {
namespace {

using namespace std::chrono_literals;
using session::SessionOutcome;

// Both of the server's keys are configured: the other key is no stranger, yet a session that
// was checked with the first must not go on with it.
session::ssh::SshParams rekey_params(const RekeyServer& server) {
    session::ssh::SshParams params;
    params.host = "127.0.0.1";
    params.port = server.port();
    params.username = "tester";
    params.password.assign("any");
    params.command = "run";
    params.host_keys = {server.first_fingerprint(), server.other_fingerprint()};
    params.connect_timeout = 5s;
    return params;
}

// Types a key every 10 ms from its own thread for as long as it lives, as a user might.
class Typist {
public:
    explicit Typist(session::SessionInput& input) : thread_([this, &input] {
        while (!stop_) {
            input.write_text("k");
            std::this_thread::sleep_for(10ms);
        }
    }) {}
    ~Typist() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(SshRekey, AnotherKeyInALaterExchangeEndsTheSessionAndNothingMoreGoesEitherWay) {
    RekeyServer server(RekeyServer::NextKey::other);
    SessionDriver driver(rekey_params(server));
    ASSERT_TRUE(driver.wait_output("before 4"));
    std::optional<SessionOutcome> outcome;
    {
        Typist typing(*driver.handle().input);
        outcome = driver.ended();
    }
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, SessionOutcome{SessionOutcome::HostKeyMismatch{server.other_fingerprint()}});
    EXPECT_TRUE(server.exchanged()) << "the server never signed an exchange with its other key";
    EXPECT_EQ(driver.output().find("after "), std::string::npos) << driver.output();
    EXPECT_EQ(server.received_after_exchange(), 0u);
}

TEST(SshRekey, TheSameKeyInALaterExchangeKeepsTheSessionGoing) {
    RekeyServer server(RekeyServer::NextKey::same);
    SessionDriver driver(rekey_params(server));
    ASSERT_TRUE(driver.wait_output("before 4"));
    std::optional<SessionOutcome> outcome;
    {
        Typist typing(*driver.handle().input);
        outcome = driver.ended();
    }
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, SessionOutcome{SessionOutcome::Exited{}}) << server.failure();
    EXPECT_TRUE(server.exchanged());
    EXPECT_NE(driver.output().find("after 19"), std::string::npos) << driver.output();
    EXPECT_GT(server.received_after_exchange(), 0u) << "typing stopped after the exchange";
}

TEST(SshRekey, OpenSshsFrequentExchangesKeepTheSessionGoing) {
    // OpenSSH's server exchanges keys again after every 32 KiB each way, always with its key.
    PrivateServer server("QUILL_SSHD_EXTRA='RekeyLimit 32K'");
    SessionDriver driver(params_for(server.info(), "head -c 2000000 /dev/zero | tr '\\0' x; echo; echo all-shown"));
    std::optional<SessionOutcome> outcome;
    {
        Typist typing(*driver.handle().input);
        outcome = driver.ended(60s);
    }
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, SessionOutcome{SessionOutcome::Exited{}});
    EXPECT_NE(driver.output().find("all-shown"), std::string::npos);
}

}  // namespace
}  // namespace quill::test
