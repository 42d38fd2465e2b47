// The server-key check against a real OpenSSH server and its known-hosts file.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/ssh_server.hpp"
#include "support/files.hpp"
#include "session/ssh/fingerprint.hpp"
#include "session/ssh/public_key.hpp"

namespace quill::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using session::SessionEvent;
using session::SessionOutcome;

// The key the server offers to our client (its preferred algorithm): "ssh-ed25519 AAAA...".
std::string offered_key_text(const ServerInfo& server) {
    // The key file's text up to its first newline; with no newline, find gives npos and substr
    // keeps the whole text.
    auto text = read_text(server.host_ed25519);
    text = text.substr(0, text.find('\n'));
    // Drop a comment, if any.
    const auto second = text.find(' ', text.find(' ') + 1);
    return second == std::string::npos ? text : text.substr(0, second);
}

// Clearing host_keys removes every configured fingerprint, so the session must judge the server's
// key from the known-hosts file given here, or ask.
session::ssh::SshParams ask_params(const ServerInfo& server, std::optional<fs::path> known_hosts) {
    auto params = params_for(server, "true");
    params.host_keys.clear();
    params.known_hosts = std::move(known_hosts);
    return params;
}

// Waits for the trust question, failing on anything else but output.
std::optional<SessionEvent::AskHostKey> wait_question(SessionDriver& driver) {
    // The first event from next must be the question; the loop ends after one event, and falls
    // through only when next yields nothing.
    while (auto event = driver.next()) {
        if (auto* ask = event->get_if<SessionEvent::AskHostKey>()) return std::move(*ask);
        ADD_FAILURE() << "expected a trust question, got " << describe(*event);
        return std::nullopt;
    }
    ADD_FAILURE() << "no trust question";
    return std::nullopt;
}

TEST(SshHostKey, FingerprintsEqualWhatSshKeygenPrints) {
    const auto& server = shared_server();
    // One key file of each type the server holds, each checked against ssh-keygen's own listing.
    for (const auto& pub : {server.host_ed25519, server.host_ecdsa, server.host_rsa}) {
        const auto listed = run_command("ssh-keygen -lf " + pub.string());
        // "256 SHA256:... comment (ED25519)"
        std::istringstream fields(listed);
        std::string bits, fingerprint;
        fields >> bits >> fingerprint;
        EXPECT_EQ(server.fingerprint_of(pub), fingerprint) << pub;
        // "SHA256:" is 7 characters and a 32-byte digest is 43 base64 characters once its one
        // padding character is dropped.
        EXPECT_EQ(fingerprint.size(), 7u + 43u);
    }
}

TEST(SshHostKey, UnknownKeyIsAskedAndYesLearnsItExactly) {
    const auto& server = shared_server();
    TempDir dir;
    // The "user" folder does not exist yet: reading the file below only works if answering yes
    // created it.
    const auto file = dir.path() / "user" / "known_hosts";
    {
        SessionDriver driver(ask_params(server, file));
        auto ask = wait_question(driver);
        ASSERT_TRUE(ask);
        EXPECT_EQ(ask->fingerprint, server.fingerprint_of(server.host_ed25519));
        // Yes lets the handshake go on, and the command "true" then exits cleanly.
        ask->reply.send(true);
        ASSERT_TRUE(driver.wait_connected());
        EXPECT_EQ(driver.ended(), SessionOutcome{SessionOutcome::Exited{}});
    }
    // Exactly one entry is stored, after a leading empty line: the bracketed host with its port,
    // then the offered key without the file's comment.
    EXPECT_EQ(read_text(file), "\n[127.0.0.1]:" + std::to_string(server.port) + " " + offered_key_text(server) + "\n");
    // The next session knows the key.
    SessionDriver again(ask_params(server, file));
    EXPECT_TRUE(again.wait_connected());
    EXPECT_EQ(again.ended(), SessionOutcome{SessionOutcome::Exited{}});
}

TEST(SshHostKey, NoOrADroppedReplyDeclinesAndStoresNothing) {
    const auto& server = shared_server();
    TempDir dir;
    const auto file = dir.path() / "known_hosts";
    // Two rounds: an explicit no, and a question dropped unanswered, which destroys its reply
    // without sending anything.
    for (const bool drop : {false, true}) {
        SessionDriver driver(ask_params(server, file));
        auto ask = wait_question(driver);
        ASSERT_TRUE(ask);
        if (drop) {
            ask.reset();
        } else {
            ask->reply.send(false);
        }
        EXPECT_EQ(driver.ended(), SessionOutcome{SessionOutcome::HostKeyDeclined{}});
    }
    // Neither round wrote anything, so the file was never created.
    EXPECT_FALSE(fs::exists(file));
}

TEST(SshHostKey, AcceptNewLearnsWithoutAsking) {
    const auto& server = shared_server();
    TempDir dir;
    const auto file = dir.path() / "known_hosts";
    auto params = ask_params(server, file);
    // With this set, an unknown key is stored and the session connects without raising the
    // question.
    params.accept_new_host_keys = true;
    SessionDriver driver(std::move(params));
    EXPECT_TRUE(driver.wait_connected());
    EXPECT_EQ(driver.ended(), SessionOutcome{SessionOutcome::Exited{}});
    EXPECT_NE(read_text(file).find(offered_key_text(server)), std::string::npos);
}

TEST(SshHostKey, ChangedKeyReportsItsLineAndBothFingerprints) {
    const auto& server = shared_server();
    TempDir dir;
    const auto impostor = dir.path() / "impostor";
    // A fresh ed25519 key with no passphrase and no comment: the same type the server offers, but
    // not its key.
    run_command("ssh-keygen -q -t ed25519 -N '' -C '' -f " + impostor.string());
    const std::string host = "[127.0.0.1]:" + std::to_string(server.port);
    const auto file = dir.path() / "known_hosts";
    // The ECDSA entry is of another type than the offered key, so the conflict reported below is
    // the impostor's entry.
    write_text(file, "# comment\n" + host + " " + read_text(server.host_ecdsa) + "\n" + host + " " +
                         read_text(impostor.string() + ".pub"));
    SessionDriver driver(ask_params(server, file));
    const auto outcome = driver.ended();
    ASSERT_TRUE(outcome);
    const auto* changed = outcome->get_if<SessionOutcome::HostKeyChanged>();
    ASSERT_NE(changed, nullptr) << *outcome;
    EXPECT_EQ(changed->change.file, file.string());
    EXPECT_EQ(changed->change.line, 3u);  // the ECDSA line, an empty line, then the impostor
    // old is the impostor's fingerprint from the file; offered_fingerprint and new_key describe
    // the server's real ed25519 key.
    EXPECT_EQ(changed->change.old, server.fingerprint_of(impostor.string() + ".pub"));
    EXPECT_EQ(changed->change.offered_fingerprint, server.fingerprint_of(server.host_ed25519));
    EXPECT_EQ(changed->change.new_key, offered_key_text(server));
}

TEST(SshHostKey, EntriesHashedBySshKeygenMatch) {
    const auto& server = shared_server();
    TempDir dir;
    const auto file = dir.path() / "known_hosts";
    write_text(file, "[127.0.0.1]:" + std::to_string(server.port) + " " + read_text(server.host_ed25519));
    // -H rewrites each host name as a "|1|" hash, so a match needs the host hashed the same way
    // before comparing.
    run_command("ssh-keygen -q -H -f " + file.string() + " >/dev/null 2>&1");
    ASSERT_TRUE(read_text(file).starts_with("|1|")) << read_text(file);
    SessionDriver driver(ask_params(server, file));
    EXPECT_TRUE(driver.wait_connected());
    EXPECT_EQ(driver.ended(), SessionOutcome{SessionOutcome::Exited{}});
}

TEST(SshHostKey, ConfiguredFingerprintsMatchOrMismatchWithoutTheFile) {
    const auto& server = shared_server();
    TempDir dir;
    // A folder where the file should be: reading it would fail the session.
    auto params = ask_params(server, dir.path());
    params.host_keys = {server.fingerprint_of(server.host_ed25519)};
    SessionDriver accepted(std::move(params));
    EXPECT_TRUE(accepted.wait_connected());
    EXPECT_EQ(accepted.ended(), SessionOutcome{SessionOutcome::Exited{}});

    auto wrong = ask_params(server, dir.path());
    wrong.host_keys = {server.fingerprint_of(server.host_rsa)};
    SessionDriver refused(std::move(wrong));
    // The mismatch carries the fingerprint the server actually offered.
    EXPECT_EQ(refused.ended(),
              SessionOutcome{SessionOutcome::HostKeyMismatch{server.fingerprint_of(server.host_ed25519)}});
}

TEST(SshHostKey, UnreadableFileFails) {
    const auto& server = shared_server();
    TempDir dir;
    const auto folder = dir.path() / "folder";
    fs::create_directory(folder);
    SessionDriver driver(ask_params(server, folder));
    // The reason ends in the system's error text for reading a folder.
    EXPECT_EQ(driver.ended(),
              SessionOutcome{SessionOutcome::Failed{"cant read " + folder.string() + ": Is a directory"}});
}

TEST(SshHostKey, APipeOrADeviceAsTheFileFailsTheSessionWithoutWaiting) {
    const auto& server = shared_server();
    TempDir dir;
    const auto fifo = dir.path() / "fifo";
    ASSERT_TRUE(make_fifo(fifo));
    const auto zero = dir.path() / "zero";
    // A named pipe and a link to /dev/zero: neither is a regular file, and reading either could
    // block or never end.
    fs::create_symlink("/dev/zero", zero);
    for (const auto& path : {fifo, zero}) {
        SessionDriver driver(ask_params(server, path));
        const auto outcome = driver.ended();
        // A session stuck on the pipe is let go, so the runtime can shut down.
        release_fifo(fifo);
        ASSERT_TRUE(outcome) << path << ": no end";
        EXPECT_EQ(*outcome,
                  SessionOutcome{SessionOutcome::Failed{"cant read " + path.string() + ": not a regular file"}});
    }
}

TEST(SshHostKey, AFileTooLargeToReadFailsTheSessionWithItsReasonNotAsUnreachable) {
    const auto& server = shared_server();
    TempDir dir;
    // A sparse file of many gigabytes: read whole it would take that much memory, and read a
    // line at a time it would keep the handshake's worker busy long past its time limit.
    const auto huge = dir.path() / "known_hosts";
    // 64 << 30 bytes is 64 GiB, far past the 128 MiB the session accepts.
    make_sparse_file(huge, std::uintmax_t{64} << 30);
    SessionDriver driver(ask_params(server, huge));
    EXPECT_EQ(driver.ended(),
              SessionOutcome{SessionOutcome::Failed{"cant read " + huge.string() + ": file is larger than 128 MiB"}});
    // The session read nothing into the file and did not change its size.
    EXPECT_EQ(fs::file_size(huge), std::uintmax_t{64} << 30) << "left as it was";
}

TEST(SshHostKey, AnOpenQuestionHoldsOffTheHandshakeTimeout) {
    const auto& server = shared_server();
    auto params = ask_params(server, std::nullopt);
    // Long enough for the login after the answer, which has the same limit, on a loaded machine.
    params.connect_timeout = 1500ms;
    SessionDriver driver(std::move(params));
    auto ask = wait_question(driver);
    ASSERT_TRUE(ask);
    // Several time-outs long; the session must still be waiting for the answer.
    EXPECT_FALSE(driver.next(4s));
    ask->reply.send(true);
    EXPECT_TRUE(driver.wait_connected());
    EXPECT_EQ(driver.ended(), SessionOutcome{SessionOutcome::Exited{}});
}

TEST(SshHostKey, AbortWhileAskingNeverWritesTheFile) {
    const auto& server = shared_server();
    TempDir dir;
    const auto file = dir.path() / "known_hosts";
    SessionDriver driver(ask_params(server, file));
    auto ask = wait_question(driver);
    ASSERT_TRUE(ask);
    // The driver lets the session go before the answer arrives, so the late yes must neither raise
    // an event within a second nor create the file.
    driver.release_input();
    ask->reply.send(true);
    EXPECT_FALSE(driver.next(1s));
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace quill::test
