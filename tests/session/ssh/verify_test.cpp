// The server-key check: configured fingerprints, the known-hosts file and the trust question.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

// Asio's inlined scheduler code trips this middle-end warning; it is not ours to fix.
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio.hpp>

#include "key_support.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "session/ssh/fingerprint.hpp"
#include "session/ssh/handler.hpp"
#include "session/ssh/known_hosts.hpp"

namespace quill::session::ssh {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::make_key;
using test::read_text;
using test::TempDir;
using test::write_text;

// How the test answers a trust question.
enum class Answer { yes, no, drop, none_expected };

// Result of one check: the verify coroutine's result, plus the fingerprint of each trust question
// it asked, in order.
struct Verdict {
    std::expected<void, SessionEnd> result;
    std::vector<std::string> asked;  // fingerprints of the questions

    bool accepted() const { return result.has_value(); }
    // Gives a SessionOutcome only when the check refused and the refusal is a host-key decision;
    // acceptance or any other kind of SessionEnd gives nullopt.
    std::optional<SessionOutcome> outcome() const {
        if (result) return std::nullopt;
        if (auto* decided = std::get_if<SessionEnd::HostKey>(&result.error().value)) return decided->outcome;
        return std::nullopt;
    }
};

// Runs the check on an io_context of its own while this thread plays the shell.
Verdict check(const SshParams& params, const PublicKey& key, Answer answer) {
    // The wake callback does nothing because the loop below polls the receiver with try_recv
    // instead of waiting for wakes.
    auto [sender, receiver] = event_channel([] {});
    SshHandler handler{.params = params, .event_sender = sender};
    asio::io_context context;
    std::promise<std::expected<void, SessionEnd>> done;
    auto finished = done.get_future();
    asio::co_spawn(
        context, verify_server_key(handler, key),
        [&](std::exception_ptr, std::expected<void, SessionEnd> result) { done.set_value(std::move(result)); });
    // The coroutine runs on its own thread so that this thread can answer trust questions while
    // the check waits for the reply.
    std::thread runner([&] { context.run(); });
    Verdict verdict;
    // Polls every 5 ms until the completion handler has set the promise, handling each event that
    // arrives before then.
    while (finished.wait_for(5ms) != std::future_status::ready) {
        auto event = receiver.try_recv();
        if (!event) continue;
        auto* ask = event->get_if<SessionEvent::AskHostKey>();
        if (ask == nullptr) continue;
        verdict.asked.push_back(ask->fingerprint);
        // While a question is waiting for its answer, the handler's prompt_open flag must be set.
        EXPECT_TRUE(handler.prompt_open->load());
        if (answer == Answer::yes) ask->reply.send(true);
        if (answer == Answer::no) ask->reply.send(false);
        // Answer::drop and none_expected: the reply goes with the event.
    }
    // Joining only after the future is ready: run() returns once the coroutine has finished and no
    // work is left.
    runner.join();
    verdict.result = finished.get();
    // Whatever the answer, or none, the prompt must be closed by the time the check ends.
    EXPECT_FALSE(handler.prompt_open->load());
    if (answer == Answer::none_expected) {
        EXPECT_TRUE(verdict.asked.empty());
    }
    return verdict;
}

// The three keys are made once per suite and shared through static pointers; each test still gets
// its own TempDir.
class VerifyServerKey : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        offered_ = new PublicKey(make_key("ed25519"));
        rival_ = new PublicKey(make_key("ed25519"));
        ecdsa_ = new PublicKey(make_key("ecdsa"));
    }
    static void TearDownTestSuite() {
        delete offered_;
        delete rival_;
        delete ecdsa_;
    }
    // Host "example" on port 2222 matches the "[example]:2222" form that line() writes, so the
    // file's entries apply to the checked server.
    SshParams params(std::optional<fs::path> known_hosts) const {
        SshParams h;
        h.host = "example";
        h.port = 2222;
        h.known_hosts = std::move(known_hosts);
        return h;
    }
    // Dereferences the optional fingerprint without a check, so it expects every key given here to
    // have one.
    static std::string fp(const PublicKey* key) { return *host_key_fingerprint_text(*key); }
    static std::string line(const PublicKey* key) { return "[example]:2222 " + *key->openssh_text() + "\n"; }

    TempDir dir;
    static PublicKey* offered_;
    static PublicKey* rival_;
    static PublicKey* ecdsa_;
};

PublicKey* VerifyServerKey::offered_ = nullptr;
PublicKey* VerifyServerKey::rival_ = nullptr;
PublicKey* VerifyServerKey::ecdsa_ = nullptr;

TEST_F(VerifyServerKey, ConfiguredFingerprintsDecideWithoutTouchingTheFile) {
    const auto file = dir.path() / "known_hosts";
    // Content that is not valid UTF-8 would fail any read, so an accepted verdict and unchanged
    // bytes show that configured fingerprints decide before the file is opened.
    write_text(file, "\xff not even UTF-8\n");
    struct Case {
        std::vector<std::string> host_keys;
        bool accepted;
    };
    const std::string good = fp(offered_);
    std::string lower = good;
    // Lowercased copy: fingerprints must match case for case.
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The same digest written with unused bits set in the last character: no fingerprint text.
    std::string stray = good;
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Setting the lowest bit of the character's index in the base64 alphabet (for example 'A',
    // index 0, becomes 'B', index 1) changes only bits that the comment above calls unused.
    stray.back() = alphabet[alphabet.find(stray.back()) | 1];
    // Any configured entry that matches is enough (the rival's fingerprint listed first); a
    // trailing space, different case, plain text or stray bits all count as no match.
    for (const auto& c : {Case{{good}, true}, Case{{fp(rival_), good}, true}, Case{{good + " "}, false},
                          Case{{lower}, false}, Case{{"not a fingerprint"}, false}, Case{{stray}, false}}) {
        auto h = params(file);
        h.host_keys = c.host_keys;
        const auto verdict = check(h, *offered_, Answer::none_expected);
        EXPECT_EQ(verdict.accepted(), c.accepted) << c.host_keys.back();
        if (!c.accepted) {
            // A refusal names the offered key's fingerprint, not the configured text that failed
            // to match.
            EXPECT_EQ(verdict.outcome(), SessionOutcome{SessionOutcome::HostKeyMismatch{good}});
        }
    }
    EXPECT_EQ(read_text(file), "\xff not even UTF-8\n");
}

TEST_F(VerifyServerKey, WithoutAFileEveryCheckAsks) {
    // With no file there is nowhere to learn the key, so each of the three answers leads to a
    // question; "no" and a dropped reply both end as HostKeyDeclined.
    for (const auto answer : {Answer::yes, Answer::no, Answer::drop}) {
        const auto verdict = check(params(std::nullopt), *offered_, answer);
        EXPECT_EQ(verdict.asked, std::vector<std::string>{fp(offered_)});
        if (answer == Answer::yes) {
            EXPECT_TRUE(verdict.accepted());
        } else {
            EXPECT_EQ(verdict.outcome(), SessionOutcome{SessionOutcome::HostKeyDeclined{}});
        }
    }
}

TEST_F(VerifyServerKey, UnknownKeyIsAskedAndLearnedOnlyOnYes) {
    // The parent folder "sub" does not exist yet, so learning the key must create it.
    const auto file = dir.path() / "sub" / "known_hosts";
    const auto declined = check(params(file), *offered_, Answer::no);
    EXPECT_EQ(declined.outcome(), SessionOutcome{SessionOutcome::HostKeyDeclined{}});
    const auto dropped = check(params(file), *offered_, Answer::drop);
    EXPECT_EQ(dropped.outcome(), SessionOutcome{SessionOutcome::HostKeyDeclined{}});
    // Neither a refusal nor a dropped reply may create the file.
    EXPECT_FALSE(fs::exists(file));

    const auto trusted = check(params(file), *offered_, Answer::yes);
    EXPECT_TRUE(trusted.accepted());
    // A newly created file starts with an empty line and then the learned entry.
    EXPECT_EQ(read_text(file), "\n" + line(offered_));
    // Known now: no question.
    EXPECT_TRUE(check(params(file), *offered_, Answer::none_expected).accepted());
}

TEST_F(VerifyServerKey, AcceptNewLearnsWithoutAsking) {
    const auto file = dir.path() / "known_hosts";
    auto h = params(file);
    // accept_new_host_keys learns an unknown key without a question; the file is written the same
    // way as after a "yes".
    h.accept_new_host_keys = true;
    EXPECT_TRUE(check(h, *offered_, Answer::none_expected).accepted());
    EXPECT_EQ(read_text(file), "\n" + line(offered_));
}

TEST_F(VerifyServerKey, TheFirstConflictDecidesAndNamesItsLine) {
    const auto file = dir.path() / "known_hosts";
    // The comment is not counted, so the rival stands on line 2 although it is the third line.
    write_text(file, line(offered_) + "# old key below\n" + line(rival_));
    const auto verdict = check(params(file), *offered_, Answer::none_expected);
    KeyChange change;
    change.file = file.string();
    // KeyChange.line counts entries, not physical lines, so the rival's third line is entry 2.
    change.line = 2;
    change.old = fp(rival_);
    change.offered_fingerprint = fp(offered_);
    change.new_key = *offered_->openssh_text();
    EXPECT_EQ(verdict.outcome(), SessionOutcome{SessionOutcome::HostKeyChanged{change}});
}

TEST_F(VerifyServerKey, AnotherAlgorithmOnlyIsNoConflict) {
    const auto file = dir.path() / "known_hosts";
    write_text(file, line(ecdsa_));
    // An entry of another algorithm for the same host does not block the question; the key is
    // asked about once and then appended.
    const auto verdict = check(params(file), *offered_, Answer::yes);
    EXPECT_TRUE(verdict.accepted());
    EXPECT_EQ(verdict.asked.size(), 1u);
    // Appended straight after the existing entry, with no empty line between them, unlike the new
    // file above.
    EXPECT_EQ(read_text(file), line(ecdsa_) + line(offered_));
}

TEST_F(VerifyServerKey, UnreadableFilesFail) {
    const auto not_utf8 = dir.path() / "known_hosts";
    // The byte 0xc3 starts a two-byte UTF-8 sequence, but 0x28 cannot continue it, so the whole
    // file fails to decode.
    write_text(not_utf8, "example \xc3\x28\n");
    EXPECT_EQ(check(params(not_utf8), *offered_, Answer::none_expected).outcome(),
              SessionOutcome{
                  SessionOutcome::Failed{"cant read " + not_utf8.string() + ": stream did not contain valid UTF-8"}});
    const auto folder = dir.path() / "folder";
    fs::create_directory(folder);
    EXPECT_EQ(check(params(folder), *offered_, Answer::none_expected).outcome(),
              SessionOutcome{SessionOutcome::Failed{"cant read " + folder.string() + ": Is a directory"}});
    // Nothing but a regular file is read, and the check never waits on what it finds.
    const auto fifo = dir.path() / "fifo";
    ASSERT_TRUE(test::make_fifo(fifo));
    const auto zero = dir.path() / "zero";
    fs::create_symlink("/dev/zero", zero);
    for (const auto& path : {fifo, zero}) {
        // The helper's result is empty when the check waited, so a fifo with no writer, or an
        // endless /dev/zero, would show up as a failed assertion rather than a hang.
        const auto verdict =
            test::without_waiting_on(fifo, [&] { return check(params(path), *offered_, Answer::none_expected); });
        ASSERT_TRUE(verdict) << path << ": waited";
        EXPECT_EQ(verdict->outcome(),
                  SessionOutcome{SessionOutcome::Failed{"cant read " + path.string() + ": not a regular file"}});
    }
}

TEST_F(VerifyServerKey, FilesTooLargeToReadFailWithTheirReason) {
    // A sparse file of many gigabytes, and one of zeros just within the size limit.
    const auto huge = dir.path() / "huge";
    // 64 << 30 bytes is 64 GiB; the file is sparse, so it takes almost no disk space.
    test::make_sparse_file(huge, std::uintmax_t{64} << 30);
    const auto zeros = dir.path() / "zeros";
    // Zero bytes contain no line end, so a file of exactly the size limit passes the size check
    // and then fails because its one line is too long.
    test::make_sparse_file(zeros, known_hosts_limits.file);
    const std::pair<fs::path, std::string> cases[] = {
        {huge, "file is larger than 128 MiB"},
        {zeros, "a line is longer than 64 KiB"},
    };
    for (const auto& [path, reason] : cases) {
        EXPECT_EQ(check(params(path), *offered_, Answer::none_expected).outcome(),
                  SessionOutcome{SessionOutcome::Failed{"cant read " + path.string() + ": " + reason}});
        // The file sizes are unchanged, which shows nothing was appended on failure.
        EXPECT_EQ(fs::file_size(path), path == huge ? std::uintmax_t{64} << 30 : known_hosts_limits.file);
    }
}

TEST_F(VerifyServerKey, CertificatesAreRefused) {
    const auto base = dir.path() / "k";
    // Makes a CA key and a host key, then signs the host key with -h, which produces k-cert.pub as
    // a host certificate.
    test::run_command("ssh-keygen -q -t ed25519 -N '' -C '' -f " + base.string() +
                      "_ca && ssh-keygen -q -t ed25519 -N '' -C '' -f " + base.string() + " && ssh-keygen -q -s " +
                      base.string() + "_ca -I host -h " + base.string() + ".pub 2>/dev/null");
    auto cert = PublicKey::from_openssh_text(read_text(base.string() + "-cert.pub"));
    ASSERT_TRUE(cert);
    ASSERT_TRUE(cert->is_certificate());
    auto h = params(dir.path() / "known_hosts");
    // The certificate's own fingerprint is configured, yet the certificate is refused before any
    // fingerprint can accept it.
    h.host_keys = {*host_key_fingerprint_text(*cert)};
    EXPECT_EQ(check(h, *cert, Answer::none_expected).outcome(),
              SessionOutcome{SessionOutcome::Failed{"host certificates arent supported"}});
}

TEST_F(VerifyServerKey, AFileOrFolderOthersMayWriteIsNotTrusted) {
    // Someone else added the impostor's key (the offered one) for the server. The session ends
    // as for an unreadable file: neither taken as known nor asked about as a first key, and
    // nothing is appended.
    struct Case {
        const char* what;
        mode_t folder_mode;
        uid_t folder_owner;
        std::optional<mode_t> file_mode;  // none: no file
        uid_t file_owner;
        // The expected failure text after the path; a leading "{folder}" is replaced below with
        // the folder's path.
        std::string reason;  // "": the file is trusted
    };
    constexpr uid_t nobody = 65534;
    const Case cases[] = {
        {"the user's own, 0644 in 0755", 0755, 0, 0644, 0, ""},
        {"the file writable by all", 0755, 0, 0666, 0, "other users may write to it"},
        {"the file writable by the group", 0700, 0, 0620, 0, "other users may write to it"},
        {"the file another user's", 0755, 0, 0644, nobody, "it belongs to another user"},
        {"the folder writable by all", 0777, 0, 0600, 0, "{folder}: other users may write to it"},
        {"the folder another user's", 0755, nobody, 0600, 0, "{folder}: it belongs to another user"},
        {"no file, the folder writable by all", 0777, 0, std::nullopt, 0, "{folder}: other users may write to it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir home;
        const auto folder = home.path() / "app";
        fs::create_directory(folder);
        const auto file = folder / "known_hosts";
        if (c.file_mode) {
            // The file is written and its owner and mode set before the folder's owner and mode
            // change, while the folder still has the defaults TempDir gave it.
            write_text(file, line(offered_));
            ASSERT_EQ(::chown(file.c_str(), c.file_owner, c.file_owner), 0);
            ASSERT_EQ(::chmod(file.c_str(), *c.file_mode), 0);
        }
        ASSERT_EQ(::chown(folder.c_str(), c.folder_owner, c.folder_owner), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
        const auto verdict = check(params(file), *offered_, Answer::none_expected);
        if (c.reason.empty()) {
            EXPECT_TRUE(verdict.accepted());
            continue;
        }
        std::string reason = c.reason;
        // Replaces the 8 characters of "{folder}" with the folder's path, so the reason names the
        // folder rather than the file.
        if (reason.starts_with("{folder}")) reason.replace(0, 8, folder.string());
        EXPECT_EQ(verdict.outcome(),
                  SessionOutcome{SessionOutcome::Failed{"cant read " + file.string() + ": " + reason}});
        // A refused file keeps only its planted entry, and a missing one is not created, so
        // nothing is learned in either case.
        EXPECT_EQ(read_text(file), c.file_mode ? line(offered_) : "");
        EXPECT_EQ(fs::exists(file), c.file_mode.has_value());
    }
}

TEST_F(VerifyServerKey, ALinkInTheFilesPlaceIsNotFollowed) {
    // A link to a file holding the impostor's key, made by whoever could: not taken, not asked
    // about, not appended through.
    const auto planted = dir.path() / "planted";
    write_text(planted, line(offered_));
    const auto file = dir.path() / "known_hosts";
    fs::create_symlink(planted, file);
    // A symbolic link at the file's path counts as not a regular file, even when it points to one.
    EXPECT_EQ(check(params(file), *offered_, Answer::none_expected).outcome(),
              SessionOutcome{SessionOutcome::Failed{"cant read " + file.string() + ": not a regular file"}});
    EXPECT_EQ(read_text(planted), line(offered_));
    EXPECT_TRUE(fs::is_symlink(file));
    // A dangling one is not created through either when a key is learned.
    fs::remove(planted);
    // Learning through a dangling link fails and does not create the link's target.
    EXPECT_FALSE(learn_known_host(file, "example", 2222, *offered_));
    EXPECT_FALSE(fs::exists(planted));
}

}  // namespace
}  // namespace quill::session::ssh
