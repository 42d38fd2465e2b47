// Every way an SSH session can end closes its own descriptors once and leaves the rest of the
// program's alone: a descriptor closed twice would close whatever reused its number in the
// meantime (another session's socket, the display connection, a file being written).

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Asio's inlined scheduler code trips this middle-end warning; it is not ours to fix.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include <asio.hpp>
#include <atomic>
#include <deque>
#include <functional>
#include <thread>

#include "support/ssh_server.hpp"
#include "support/files.hpp"

namespace quill::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using session::SessionOutcome;

// Opens and closes files on a thread of its own, as fast as it can, and checks before every
// close that each descriptor it holds is still open on the file it opened.
class DescriptorWatch {
public:
    explicit DescriptorWatch(const fs::path& dir) {
        for (int i = 0; i < 16; ++i) {
            files_.push_back(dir / ("watched-" + std::to_string(i)));
            write_text(files_.back(), std::to_string(i));
        }
        thread_ = std::thread([this] { run(); });
    }
    ~DescriptorWatch() { stop(); }

    // Stops the thread; returns how many of its descriptors were closed or replaced under it.
    int stop() {
        if (thread_.joinable()) {
            done_ = true;
            thread_.join();
        }
        return broken_;
    }

private:
    struct Held {
        int fd = -1;
        ino_t inode = 0;
    };

    static bool intact(const Held& held) {
        struct stat info {};
        return ::fstat(held.fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_ino == held.inode;
    }

    // A broken descriptor is dropped without closing: its number may be someone else's now.
    void check(std::deque<Held>& held) {
        for (auto it = held.begin(); it != held.end();) {
            if (intact(*it)) {
                ++it;
            } else {
                ++broken_;
                it = held.erase(it);
            }
        }
    }

    void run() {
        std::deque<Held> held;
        std::size_t next = 0;
        while (!done_) {
            const int fd = ::open(files_[next++ % files_.size()].c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat info {};
            ::fstat(fd, &info);
            held.push_back({fd, info.st_ino});
            check(held);
            while (held.size() > 4) {
                ::close(held.front().fd);
                held.pop_front();
            }
        }
        check(held);
        for (const auto& h : held) ::close(h.fd);
    }

    std::vector<fs::path> files_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    int broken_ = 0;
};

std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

struct Ending {
    std::string name;
    std::function<session::ssh::SshParams()> params;
    // Drives the session to its end and checks that it ended this way.
    std::function<void(SessionDriver&)> finish;
};

void expect_outcome(SessionDriver& driver, const std::function<bool(const SessionOutcome&)>& wanted,
                    const std::string& name) {
    const auto outcome = driver.ended();
    ASSERT_TRUE(outcome) << name << ": no end";
    EXPECT_TRUE(wanted(*outcome)) << name << ": " << *outcome;
}

template <class T> std::function<void(SessionDriver&)> ends_with(const std::string& name) {
    return [name](SessionDriver& driver) {
        expect_outcome(
            driver, [](const SessionOutcome& o) { return o.is<T>(); }, name);
    };
}

TEST(SshDescriptors, NoEndingClosesADescriptorThatIsNotItsOwn) {
    const auto& server = shared_server();
    TempDir dir;
    // A listener that never accepts: the kernel's backlog takes the connection, nobody speaks.
    asio::io_context context;
    asio::ip::tcp::acceptor silent(context, {asio::ip::make_address("127.0.0.1"), 0});
    const auto silent_port = silent.local_endpoint().port();
    // A known-hosts file that records another key of the server's preferred type.
    const auto changed = dir.path() / "known_hosts";
    write_text(changed,
               "[127.0.0.1]:" + std::to_string(server.port) + " " + read_text(server.client_key.string() + ".pub"));

    auto base = [&](std::optional<std::string> command) { return params_for(server, std::move(command)); };
    const std::vector<Ending> endings = {
        {"wrong password",
         [&] {
             auto p = base("true");
             p.password.assign("not-the-password");
             return p;
         },
         ends_with<SessionOutcome::AuthFailed>("wrong password")},
        {"declined key",
         [&] {
             auto p = base("true");
             p.host_keys.clear();
             return p;
         },
         ends_with<SessionOutcome::HostKeyDeclined>("declined key")},
        {"mismatched key",
         [&] {
             auto p = base("true");
             p.host_keys = {server.fingerprint_of(server.host_rsa)};
             return p;
         },
         ends_with<SessionOutcome::HostKeyMismatch>("mismatched key")},
        {"changed key",
         [&] {
             auto p = base("true");
             p.host_keys.clear();
             p.known_hosts = changed;
             return p;
         },
         ends_with<SessionOutcome::HostKeyChanged>("changed key")},
        {"server didnt answer",
         [&] {
             auto p = base("true");
             p.port = silent_port;
             p.connect_timeout = 300ms;
             return p;
         },
         ends_with<SessionOutcome::Unreachable>("server didnt answer")},
        {"non-zero exit", [&] { return base("exit 3"); }, ends_with<SessionOutcome::Lost>("non-zero exit")},
        {"connection dropped", [&] { return base("kill -KILL $PPID"); },
         [](SessionDriver& driver) {
             expect_outcome(
                 driver,
                 [](const SessionOutcome& o) {
                     return o.is<SessionOutcome::Lost>() || o.is<SessionOutcome::Unreachable>();
                 },
                 "connection dropped");
         }},
        {"clean exit", [&] { return base("true"); }, ends_with<SessionOutcome::Exited>("clean exit")},
        {"release", [&] { return base("echo ready; sleep 30"); },
         [](SessionDriver& driver) {
             ASSERT_TRUE(driver.wait_output("ready")) << "release";
             driver.release_input();
         }},
    };

    // Several rounds of every ending, three sessions at a time; each driver's runtime is shut
    // down (and everything the session held released) before its thread takes the next one.
    constexpr int parallel = 3;
    constexpr int rounds = 3;
    const std::size_t open_before = open_descriptors();
    for (const auto& ending : endings) {
        DescriptorWatch watch(dir.path());
        std::vector<std::thread> runners;
        for (int i = 0; i < parallel; ++i) {
            runners.emplace_back([&] {
                for (int round = 0; round < rounds; ++round) {
                    SessionDriver driver(ending.params());
                    ending.finish(driver);
                }
            });
        }
        for (auto& runner : runners) runner.join();
        EXPECT_EQ(watch.stop(), 0) << "descriptors of another thread broken while sessions ended by " << ending.name;
    }
    // And none is left open.
    EXPECT_EQ(open_descriptors(), open_before);
}

}  // namespace
}  // namespace quill::test
