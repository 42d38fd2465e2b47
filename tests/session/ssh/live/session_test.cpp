// SSH sessions against a real OpenSSH server: how they start, what they carry and how they end.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

// Asio's inlined scheduler code trips this middle-end warning; it is not ours to fix.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include <asio.hpp>
#include <thread>

#include "support/ssh_server.hpp"
#include "session/server_address.hpp"
#include "session/ssh/ssh_session.hpp"
#include "session/ssh/ssh_task.hpp"

namespace quill::test {
namespace {

using namespace std::chrono_literals;
using session::SessionEvent;
using session::SessionOutcome;

TEST(SshSession, CommandThatPrintsAndExitsZeroEndsExited) {
    SessionDriver driver(params_for(shared_server(), "echo hello-from-remote"));
    auto first = driver.next();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->is<SessionEvent::Connected>()) << describe(*first);
    const auto outcome = driver.ended();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, SessionOutcome{SessionOutcome::Exited{}});
    EXPECT_NE(driver.output().find("hello-from-remote\r\n"), std::string::npos) << driver.output();
    // The task's last event was Ended: the channel is closed afterwards.
    EXPECT_FALSE(driver.next(200ms));
}

TEST(SshSession, OtherExitStatusWithServerUpIsLost) {
    SessionDriver driver(params_for(shared_server(), "echo bye; exit 3"));
    const auto outcome = driver.ended();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, SessionOutcome{SessionOutcome::Lost{}});
}

TEST(SshSession, LoginShellRunsWithoutCommand) {
    SessionDriver driver(params_for(shared_server(), std::nullopt));
    ASSERT_TRUE(driver.wait_connected());
    driver.handle().input->write_text("echo marker-$((6*7)); exit\n");
    const auto outcome = driver.ended();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, SessionOutcome{SessionOutcome::Exited{}});
    EXPECT_NE(driver.output().find("marker-42"), std::string::npos) << driver.output();
}

TEST(SshSession, InputReachesTheProgram) {
    SessionDriver driver(params_for(shared_server(), "brindlow 0"));
    ASSERT_TRUE(driver.wait_connected());
    ASSERT_TRUE(driver.wait_output("ready"));
    driver.handle().input->write_text("x");
    driver.handle().input->write_text("y");
    ASSERT_TRUE(driver.wait_output("key:x\r\nkey:y\r\n"));
    driver.handle().input->write_text("q");
    const auto outcome = driver.ended();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, SessionOutcome{SessionOutcome::Exited{}});
}

TEST(SshSession, ResizeReachesTheProgramAsWindowChange) {
    auto params = params_for(shared_server(), "stty size; read line; stty size");
    params.cols = 90;
    params.rows = 30;
    SessionDriver driver(std::move(params));
    ASSERT_TRUE(driver.wait_output("30 90\r\n"));
    driver.handle().input->resize(100, 40);
    driver.handle().input->write_text("\n");
    ASSERT_TRUE(driver.wait_output("40 100\r\n")) << driver.output();
    const auto outcome = driver.ended();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, SessionOutcome{SessionOutcome::Exited{}});
}

TEST(SshSession, WrongPasswordIsAuthFailed) {
    auto params = params_for(shared_server(), "true");
    params.password.assign("not-the-password");
    SessionDriver driver(std::move(params));
    const auto outcome = driver.ended();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, SessionOutcome{SessionOutcome::AuthFailed{}});
}

TEST(SshSession, NothingListeningIsUnreachableWithTheConnectError) {
    // A port that was free a moment ago.
    asio::io_context context;
    asio::ip::tcp::acceptor probe(context, {asio::ip::make_address("127.0.0.1"), 0});
    const auto port = probe.local_endpoint().port();
    probe.close();
    auto params = params_for(shared_server(), "true");
    params.port = port;
    SessionDriver driver(std::move(params));
    const auto outcome = driver.ended();
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(outcome->is<SessionOutcome::Unreachable>()) << *outcome;
    EXPECT_EQ(outcome->get_if<SessionOutcome::Unreachable>()->text, "Connection refused");
}

TEST(SshSession, AnEmptyHostIsUnreachableWithoutAnyConnection) {
    // Listeners on this machine's loopback addresses, where an empty name would lead, with the
    // password typed for another server.
    asio::io_context context;
    asio::ip::tcp::acceptor v4(context, {asio::ip::make_address("127.0.0.1"), 0});
    const auto port = v4.local_endpoint().port();
    std::optional<asio::ip::tcp::acceptor> v6;
    try {
        v6.emplace(context, asio::ip::tcp::endpoint{asio::ip::make_address("::1"), port});
    } catch (const asio::system_error&) {
        // No IPv6 loopback here: the IPv4 one is where the name would lead.
    }
    for (const std::string& typed : {":" + std::to_string(port), "[]:" + std::to_string(port)}) {
        SCOPED_TRACE(typed);
        const auto address = session::parse_server(typed, 22);
        ASSERT_TRUE(address);
        ASSERT_EQ(address->host, "");
        auto params = params_for(shared_server(), "true");
        params.host = address->host;
        params.port = address->port;
        params.connect_timeout = 1s;
        SessionDriver driver(std::move(params));
        const auto outcome = driver.ended();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(*outcome, SessionOutcome{SessionOutcome::Unreachable{"no server name"}});
    }
    for (auto* listener : {&v4, v6 ? &*v6 : nullptr}) {
        if (listener == nullptr) continue;
        listener->non_blocking(true);
        asio::error_code nobody;
        (void)listener->accept(nobody);
        EXPECT_EQ(nobody, asio::error::would_block) << "a connection reached " << listener->local_endpoint();
    }
}

TEST(SshSession, SilentServerIsUnreachableAfterTheConnectTimeout) {
    asio::io_context context;
    asio::ip::tcp::acceptor listener(context, {asio::ip::make_address("127.0.0.1"), 0});
    auto params = params_for(shared_server(), "true");
    params.port = listener.local_endpoint().port();
    params.connect_timeout = 700ms;
    const auto start = std::chrono::steady_clock::now();
    SessionDriver driver(std::move(params));
    // Accepted by the kernel's backlog; nobody ever speaks.
    const auto outcome = driver.ended();
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, SessionOutcome{SessionOutcome::Unreachable{"server didnt answer"}});
    EXPECT_GE(took, 700ms);
}

TEST(SshSession, ExitStatusWithServerGoneIsUnreachable) {
    PrivateServer server;
    SessionDriver driver(params_for(server.info(), "brindlow 3"));
    ASSERT_TRUE(driver.wait_output("ready"));
    server.stop_listener();
    driver.handle().input->write_text("q");
    const auto outcome = driver.ended();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, SessionOutcome{SessionOutcome::Unreachable{"exited with status 3"}});
}

TEST(SshSession, SignalWithoutStatusIsSessionClosed) {
    PrivateServer server;
    SessionDriver driver(params_for(server.info(), "echo ready; read line; kill -KILL $$"));
    ASSERT_TRUE(driver.wait_output("ready"));
    server.stop_listener();
    driver.handle().input->write_text("\n");
    const auto outcome = driver.ended();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, SessionOutcome{SessionOutcome::Unreachable{"session closed"}});
}

TEST(SshSession, StoppedServerHitsTheKeepaliveLimitAndProbeFindsItLost) {
    PrivateServer server;
    auto params = params_for(server.info(), "brindlow 0");
    // Room for a loaded machine's slow password check before the program runs: the silence
    // before login counts toward the limit too.
    params.keepalive = 1s;
    params.keepalive_max = 2;
    params.connect_timeout = 1s;
    SessionDriver driver(std::move(params));
    ASSERT_TRUE(driver.wait_output("ready"));
    server.signal_all(SIGSTOP);
    const auto outcome = driver.ended(15s);
    server.signal_all(SIGCONT);
    ASSERT_TRUE(outcome);
    // The stopped listener's backlog still takes the probe's connection.
    EXPECT_EQ(*outcome, SessionOutcome{SessionOutcome::Lost{}});
}

TEST(SshSession, AQuietServerThatAnswersEveryKeepaliveKeepsTheSession) {
    // Silent for several intervals with no unanswered keepalive to spare: every silent interval
    // must carry a keepalive of its own, or a healthy server is taken for a broken one.
    auto params = params_for(shared_server(), "sleep 13; echo still-here");
    // Long enough for a loaded machine's slow password check, which counts toward the limit too.
    params.keepalive = 3s;
    params.keepalive_max = 1;
    SessionDriver driver(std::move(params));
    EXPECT_TRUE(driver.wait_output("still-here", 40s)) << driver.output();
    const auto outcome = driver.ended();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, SessionOutcome{SessionOutcome::Exited{}});
}

TEST(SshSession, ServerStoppedAfterTheTrustAnswerEndsThroughTheKeepaliveLimit) {
    // From the end of the handshake on, every wait for the server (password, channel, pty and
    // command requests) is limited by the keepalive.
    PrivateServer server;
    auto params = params_for(server.info(), "true");
    params.host_keys.clear();
    params.keepalive = 300ms;
    params.keepalive_max = 2;
    params.connect_timeout = 1s;
    SessionDriver driver(std::move(params));
    std::optional<SessionEvent::AskHostKey> ask;
    while (auto event = driver.next()) {
        if (auto* question = event->get_if<SessionEvent::AskHostKey>()) {
            ask = std::move(*question);
            break;
        }
    }
    ASSERT_TRUE(ask) << "no trust question";
    server.signal_all(SIGSTOP);
    ask->reply.send(true);
    const auto outcome = driver.ended(20s);
    server.signal_all(SIGCONT);
    ASSERT_TRUE(outcome) << "no end while the server was stopped";
    EXPECT_EQ(*outcome, SessionOutcome{SessionOutcome::Lost{}});
}

TEST(SshSession, ReleasingTheInputOfARunningSessionEndsItSilently) {
    SessionDriver driver(params_for(shared_server(), "brindlow 0"));
    // The whole last line: a line end still to come would be one more event.
    ASSERT_TRUE(driver.wait_output("ready\r\n"));
    const int wakes = driver.wakes();
    driver.release_input();
    EXPECT_FALSE(driver.next(1500ms));
    EXPECT_EQ(driver.wakes(), wakes);
}

TEST(SshSession, ProbeLimitIsTheConnectTimeoutAtMostThreeSeconds) {
    EXPECT_EQ(session::ssh::probe_limit(10s), 3s);
    EXPECT_EQ(session::ssh::probe_limit(2s), 2s);
}

}  // namespace
}  // namespace quill::test

namespace quill::test {
namespace {

TEST(SshSession, ConnectThatNeverCompletesTimesOut) {
    // A listener whose queue is full drops further connection attempts, so they hang.
    asio::io_context context;
    asio::ip::tcp::acceptor listener(context);
    const asio::ip::tcp::endpoint local(asio::ip::make_address("127.0.0.1"), 0);
    listener.open(local.protocol());
    listener.bind(local);
    listener.listen(0);
    const auto endpoint = listener.local_endpoint();
    struct Fillers {
        std::vector<int> fds;
        ~Fillers() {
            for (int fd : fds) ::close(fd);
        }
    } fillers;
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        fillers.fds.push_back(fd);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(endpoint.port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Completes or stays pending; either way it takes a place in the queue.
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    auto params = params_for(shared_server(), "true");
    params.port = endpoint.port();
    params.connect_timeout = 600ms;
    SessionDriver driver(std::move(params));
    const auto outcome = driver.ended();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, SessionOutcome{SessionOutcome::Unreachable{"timed out"}});
}

}  // namespace
}  // namespace quill::test

namespace quill::test {
namespace {

TEST(SshSession, RefusedPseudoTerminalStillRunsTheCommand) {
    PrivateServer server("QUILL_SSHD_EXTRA='PermitTTY no'");
    SessionDriver driver(params_for(server.info(), "echo no-pty; tty || true"));
    ASSERT_TRUE(driver.wait_connected());
    const auto outcome = driver.ended();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, SessionOutcome{SessionOutcome::Exited{}});
    // Without a pseudo-terminal nothing turns line feeds into CR LF.
    EXPECT_NE(driver.output().find("no-pty\nnot a tty"), std::string::npos) << driver.output();
}

}  // namespace
}  // namespace quill::test

namespace quill::test {
namespace {

TEST(SshSession, RefusedCommandEndsFailedAfterConnected) {
    // The logged-in user may not start another process, so the server refuses the exec request.
    PrivateServer server("QUILL_SSHD_NPROC=1");
    SessionDriver driver(params_for(server.info(), "echo never"));
    ASSERT_TRUE(driver.wait_connected());
    const auto outcome = driver.ended();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, SessionOutcome{SessionOutcome::Failed{"the server refused to start the session"}});
}

}  // namespace
}  // namespace quill::test

namespace quill::test {
namespace {

// Runs a session whose wake callback throws, standing for any exception inside the session
// that is not the abort (no memory, a broken invariant), and waits for its end. The first
// event is the trust question when `during_handshake`, else Connected.
void run_session_with_a_fault(bool during_handshake) {
    auto params = params_for(shared_server(), "true");
    if (during_handshake) params.host_keys.clear();
    params.connect_timeout = 1s;
    auto runtime = platform::Runtime::start(2);
    if (!runtime) return;
    auto handle = session::ssh::spawn_ssh_session(**runtime, std::move(params),
                                                  [] { throw std::runtime_error("fault inside the session"); });
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < until) {
        auto event = handle.events.try_recv();
        if (event && event->is<SessionEvent::Ended>()) return;
        if (!event && event.error() == session::RecvError::closed) return;
        std::this_thread::sleep_for(10ms);
    }
}

TEST(SshSessionDeathTest, AFaultInsideTheSessionIsNotTakenForItsEnd) {
    // Neither "server didnt answer" after the handshake time-out nor silence: the fault leaves
    // the session and ends the program with its own message.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(run_session_with_a_fault(true), "fault inside the session");
    EXPECT_DEATH(run_session_with_a_fault(false), "fault inside the session");
}

}  // namespace
}  // namespace quill::test
