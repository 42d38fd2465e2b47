#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.hpp"
#include "session/local/local_session.hpp"
#include "support/env.hpp"
#include "support/temp_dir.hpp"

namespace quill::session::local {
namespace {

using namespace std::chrono_literals;
constexpr auto deadline = 20s;

// Counts wake calls; shared with the session threads, which may outlive the test body.
struct WakeState {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
};

// Drives one local session the way the window thread does: drains on every wake.
class Session {
public:
    explicit Session(LaunchRequest request) : wake_(std::make_shared<WakeState>()) {
        handle = start_local_session(std::move(request), [state = wake_] {
            {
                std::lock_guard lock(state->mutex);
                ++state->count;
            }
            state->changed.notify_all();
        });
    }

    // Drains on every wake until `done` holds; false when the deadline passes first. The last
    // sender going away closes the channel without a wake, so it also looks now and then.
    template <class Pred> bool wait_until(Pred done) {
        auto until = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            int seen;
            {
                std::lock_guard lock(wake_->mutex);
                seen = wake_->count;
            }
            drain();
            if (done()) return true;
            auto now = std::chrono::steady_clock::now();
            if (now >= until) return false;
            std::unique_lock lock(wake_->mutex);
            wake_->changed.wait_until(lock, std::min(until, now + 20ms), [&] { return wake_->count != seen; });
        }
    }

    bool wait_for_output(std::string_view text, std::size_t from = 0) {
        return wait_until([&] { return output.find(text, from) != std::string::npos; });
    }

    void drain() {
        for (;;) {
            auto event = handle.events.try_recv();
            if (!event) {
                closed = event.error() == RecvError::closed;
                return;
            }
            if (auto* out = event->get_if<SessionEvent::Output>()) {
                sizes.push_back(out->bytes.size());
                output.append(out->bytes.begin(), out->bytes.end());
            } else if (auto* ended = event->get_if<SessionEvent::Ended>()) {
                outcomes.push_back(ended->outcome);
            } else {
                others.push_back(event->describe());
            }
        }
    }

    int wakes() const {
        std::lock_guard lock(wake_->mutex);
        return wake_->count;
    }

    SessionHandle handle;
    std::string output;
    std::vector<std::size_t> sizes;
    std::vector<SessionOutcome> outcomes;
    std::vector<std::string> others;
    bool closed = false;

private:
    std::shared_ptr<WakeState> wake_;
};

LaunchRequest shell(std::string script, std::uint16_t cols = 80, std::uint16_t rows = 24) {
    return LaunchRequest{"sh", {"-c", std::move(script)}, "xterm-256color", cols, rows};
}

const SessionOutcome exited{SessionOutcome::Exited{}};

TEST(LocalSession, OutputArrivesThenTheProgramEnds) {
    Session s(shell("echo hello-from-sh"));
    ASSERT_TRUE(s.wait_until([&] { return s.closed; })) << s.output;
    EXPECT_NE(s.output.find("hello-from-sh\r\n"), std::string::npos) << s.output;
    EXPECT_EQ(s.outcomes, std::vector<SessionOutcome>{exited});
    EXPECT_TRUE(s.others.empty());  // never Connected or AskHostKey
}

TEST(LocalSession, StartsAtTheGridSizeAndFollowsResize) {
    Session s(shell("stty size; read line; stty size", 100, 30));
    ASSERT_TRUE(s.wait_for_output("30 100")) << s.output;
    std::size_t mark = s.output.size();
    s.handle.input->resize(120, 40);
    s.handle.input->write_text("\n");
    ASSERT_TRUE(s.wait_for_output("40 120", mark)) << s.output;
    ASSERT_TRUE(s.wait_until([&] { return !s.outcomes.empty(); }));
    EXPECT_EQ(s.outcomes.front(), exited);
}

TEST(LocalSession, TermComesFromTheRequest) {
    test::ScopedEnv term("TERM", "dumb");
    auto request = shell("printf '[%s]' \"$TERM\"");
    request.term = "quill-test-term";
    Session s(std::move(request));
    ASSERT_TRUE(s.wait_for_output("[quill-test-term]")) << s.output;
}

TEST(LocalSession, TypedInputReachesTheProgram) {
    Session s(shell("stty -echo; echo ready; exec cat"));
    ASSERT_TRUE(s.wait_for_output("ready\r\n")) << s.output;
    std::size_t mark = s.output.size();
    s.handle.input->write_text("typed by the user\n");
    ASSERT_TRUE(s.wait_for_output("typed by the user", mark)) << s.output;
}

TEST(LocalSession, ProgramOwnsTheTerminalAndNothingElse) {
    // Its own session with the terminal as controlling terminal, so /dev/tty opens and Ctrl+C
    // reaches it; and none of our descriptors leak into it.
    Session s(shell("echo probe > /dev/tty && echo tty-ok; ls /proc/self/fd | tr '\\n' ' '; echo"));
    ASSERT_TRUE(s.wait_until([&] { return s.closed; })) << s.output;
    EXPECT_NE(s.output.find("tty-ok"), std::string::npos) << s.output;
    EXPECT_NE(s.output.find("0 1 2 3 \r\n"), std::string::npos) << s.output;
}

TEST(LocalSession, InterruptKeyStopsTheForegroundProgram) {
    Session s(LaunchRequest{"sleep", {"1000"}, "xterm", 80, 24});
    s.handle.input->write_text("\x03");
    ASSERT_TRUE(s.wait_until([&] { return !s.outcomes.empty(); })) << s.output;
    EXPECT_EQ(s.outcomes.front(), exited);
}

TEST(LocalSession, ExitStatusDoesNotMatter) {
    for (const char* script : {"exit 3", "exit 0", "kill -TERM $$"}) {
        SCOPED_TRACE(script);
        Session s(shell(script));
        ASSERT_TRUE(s.wait_until([&] { return s.closed; }));
        EXPECT_EQ(s.outcomes, std::vector<SessionOutcome>{exited});
    }
}

TEST(LocalSession, MissingProgramIsNotFound) {
    Session s(LaunchRequest{"quill-no-such-program-4f2a", {}, "xterm", 80, 24});
    EXPECT_EQ(s.wakes(), 1);
    s.drain();
    EXPECT_EQ(s.outcomes, std::vector<SessionOutcome>{SessionOutcome::NotFound{}});
    EXPECT_TRUE(s.closed);
    EXPECT_TRUE(s.output.empty());
    s.handle.input->write_text("ignored");  // a NullInput
    s.handle.input->resize(10, 10);
}

TEST(LocalSession, FileThatCannotBeExecutedFailsWithTheSystemMessage) {
    test::TempDir tree;
    struct Case {
        const char* name;
        std::filesystem::path file;
        int error;
    };
    const Case cases[] = {
        {"no execute permission", tree.file("plain.txt", "echo no\n", 0644), EACCES},
        {"not a program format", tree.file("garbage", std::string("\x01\x02\x03\x04", 4), 0755), ENOEXEC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(LaunchRequest{c.file.string(), {}, "xterm", 80, 24});
        EXPECT_EQ(s.wakes(), 1);
        s.drain();
        ASSERT_EQ(s.outcomes.size(), 1u);
        EXPECT_EQ(s.outcomes.front(), SessionOutcome{SessionOutcome::Failed{platform::system_message(c.error)}});
        EXPECT_TRUE(s.closed);
    }
    EXPECT_EQ(platform::system_message(EACCES), "Permission denied");
}

TEST(LocalSession, APathFolderWhoseFileCannotRunHidesNothingBehindIt) {
    // PATH d1:d2 with d1/prog not executable: the one in d2 runs, as the system's own search
    // would run it, instead of the start failing on d1's.
    test::TempDir tree;
    tree.file("d1/prog", "#!/bin/sh\necho from d1\n", 0644);
    tree.file("d2/prog", "#!/bin/sh\necho from d2\n", 0755);
    test::ScopedEnv path("PATH", (tree / "d1").string() + ":" + (tree / "d2").string() + ":/usr/bin:/bin");
    Session s(LaunchRequest{"prog", {}, "xterm", 80, 24});
    ASSERT_TRUE(s.wait_until([&] { return s.closed; }));
    EXPECT_EQ(s.outcomes, std::vector<SessionOutcome>{SessionOutcome::Exited{}});
    EXPECT_NE(s.output.find("from d2"), std::string::npos) << s.output;
}

TEST(LocalSession, NulBytesNeverCutANameShort) {
    using namespace std::string_literals;
    {
        Session s(LaunchRequest{"sh\0-not-this"s, {"-c", "echo ran"}, "xterm", 80, 24});
        s.drain();
        EXPECT_EQ(s.outcomes, std::vector<SessionOutcome>{SessionOutcome::NotFound{}});
    }
    {
        Session s(LaunchRequest{"sh", {"-c", "echo ran\0 cut"s}, "xterm", 80, 24});
        s.drain();
        EXPECT_EQ(s.outcomes, std::vector<SessionOutcome>{SessionOutcome::Failed{"nul byte found in the command"}});
        EXPECT_TRUE(s.output.empty());
    }
}

TEST(LocalSession, BurstArrivesInOrderInBoundedReads) {
    test::TempDir tree;
    std::string pattern;
    for (int i = 0; pattern.size() < 20000; ++i) pattern += "<" + std::to_string(i) + ">";
    pattern.resize(20000);
    auto file = tree.file("burst", pattern, 0644);
    Session s(LaunchRequest{"cat", {file.string()}, "xterm", 80, 24});
    ASSERT_TRUE(s.wait_until([&] { return s.output.size() >= pattern.size() && s.closed; })) << s.output.size();
    EXPECT_EQ(s.output, pattern);
    for (auto size : s.sizes) EXPECT_LE(size, 8192u);
    EXPECT_GE(s.sizes.size(), 3u);
}

TEST(LocalSession, ReleasingTheHandleKillsTheProgram) {
    // A quiet program, and one flooding its output while the handle goes.
    for (const char* script : {"echo pid=$$; exec sleep 1000", "echo pid=$$; exec yes"}) {
        SCOPED_TRACE(script);
        Session s(shell(script));
        ASSERT_TRUE(s.wait_for_output("\r\n")) << s.output;
        auto at = s.output.find("pid=");
        ASSERT_NE(at, std::string::npos);
        pid_t pid = std::stoi(s.output.substr(at + 4));
        ASSERT_EQ(::kill(pid, 0), 0);

        s.handle = SessionHandle{};
        EXPECT_EQ(s.handle.events.try_recv().error(), RecvError::closed);
        // The waiter reaps the killed child, after which its pid is gone.
        auto until = std::chrono::steady_clock::now() + deadline;
        while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(::kill(pid, 0), -1);
        EXPECT_EQ(errno, ESRCH);
    }
}

// The threads of this process now.
std::size_t thread_count() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

// Until the program has sent nothing for a while (it is held up, or done).
template <class Session> bool wait_until_quiet(Session& s) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    int seen = s.wakes();
    auto quiet_since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
        const int now = s.wakes();
        if (now != seen) {
            seen = now;
            quiet_since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - quiet_since >= 300ms) {
            return true;
        }
    }
    return false;
}

TEST(LocalSession, AProgramThatOutrunsTheWindowIsHeldUpByItsTerminal) {
    // Nobody takes the output for a while: the reader stops reading once a bounded amount waits,
    // and goes on as soon as it is taken.
    Session s(shell("exec yes"));
    int sent_before = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(wait_until_quiet(s)) << "still sending after " << deadline.count() << " s";
        // Each send wakes once: what was sent until the reader stopped, and nothing it read
        // after the first of it was taken.
        const int sent = s.wakes();
        std::size_t queued = 0;
        for (int i = sent_before; i < sent; ++i) {
            auto event = s.handle.events.try_recv();
            ASSERT_TRUE(event);
            ASSERT_TRUE(event->is<SessionEvent::Output>());
            queued += event->get_if<SessionEvent::Output>()->bytes.size();
        }
        sent_before = sent;
        EXPECT_GT(queued, 0u);
        EXPECT_LE(queued, queued_output_limit + 8192);
    }
}

TEST(LocalSession, ReleasingTheInputWhileItsReaderIsHeldUpEndsEveryThread) {
    // The input goes while the events are still held (and full): the reader's wait for room
    // must end with the release all the same.
    const std::size_t threads_before = thread_count();
    {
        Session s(shell("exec yes"));
        ASSERT_TRUE(wait_until_quiet(s));
        auto released = std::make_shared<std::promise<void>>();
        auto done = released->get_future();
        std::thread releaser([input = std::move(s.handle.input), released]() mutable {
            input.reset();
            released->set_value();
        });
        if (done.wait_for(deadline) != std::future_status::ready) {
            releaser.detach();
            FAIL() << "the release did not end the held-up reader";
        }
        releaser.join();
    }
    EXPECT_EQ(thread_count(), threads_before);
}

TEST(LocalSession, ReleasingTheHandleJoinsEveryThreadOfTheSession) {
    // Whatever the program and the threads are doing at that moment, the release returns once
    // the reader, the waiter and the writer are gone.
    struct Case {
        const char* name;
        const char* script;  // prints "ready" and a line end once set up
        bool fill_its_input = false;
    };
    const Case cases[] = {
        {.name = "it ignores the hang-up and keeps running", .script = "trap '' HUP; echo ready; exec sleep 1000"},
        {.name = "a program of its own keeps the terminal open, so the reader sees no end",
         .script = "trap '' HUP; sleep 1000 & echo ready background=$!; wait"},
        {.name = "it floods its output", .script = "echo ready; exec yes"},
        {.name = "it never reads, and the writer waits for room in the terminal",
         .script = "echo ready; exec sleep 1000",
         .fill_its_input = true},
    };
    const std::size_t before = thread_count();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(shell(c.script));
        ASSERT_TRUE(s.wait_for_output("ready")) << s.output;
        ASSERT_TRUE(s.wait_for_output("\r\n", s.output.find("ready"))) << s.output;
        EXPECT_EQ(thread_count(), before + 3);
        if (c.fill_its_input) s.handle.input->write_text(std::string(256 * 1024, 'x'));
        pid_t background = 0;
        if (auto at = s.output.find("background="); at != std::string::npos) {
            background = std::stoi(s.output.substr(at + 11));
        }

        s.handle = SessionHandle{};
        EXPECT_EQ(thread_count(), before) << "a thread of the session outlived it";
        if (background > 0) ::kill(background, SIGKILL);
    }
}

TEST(LocalSession, ProgramThatNeverReadsDoesNotBlockWrites) {
    Session s(LaunchRequest{"sleep", {"1000"}, "xterm", 80, 24});
    auto writes = std::make_shared<std::promise<void>>();
    auto done = writes->get_future();
    SessionInput* input = s.handle.input.get();
    std::thread writer([input, writes] {
        std::string block(64 * 1024, 'x');
        for (int i = 0; i < 64; ++i) input->write_text(block);
        writes->set_value();
    });
    bool finished = done.wait_for(deadline) == std::future_status::ready;
    if (!finished) writer.detach();  // the input is blocked: the test has failed already
    ASSERT_TRUE(finished);
    writer.join();
    s.handle = SessionHandle{};
}

}  // namespace
}  // namespace quill::session::local
