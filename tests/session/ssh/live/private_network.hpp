#pragma once
// Test support for name lookups that never end: a test runs again in a network and mount
// namespace of its own, where only the loopback device exists and the system resolver asks a
// name server on 127.0.0.1 that takes every query and answers none until told to.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>

namespace quill::test {

// A name that only the silent name server is ever asked about.
inline constexpr const char* silent_name = "silent.quill.test";

// In a test body: true in the test's private copy, which goes on with the test; false in the
// test itself, which has run that copy in a private network and taken its verdict (or skipped
// the test where it may not make namespaces).
bool in_private_network();

// The name server on 127.0.0.1:53 of the private network. Until `speak` it keeps every query
// unanswered; then it answers each, those kept too, with "no such name". It speaks when
// released too, so that lookups still waiting end and their threads can be joined.
class SilentNameServer {
public:
    SilentNameServer();
    ~SilentNameServer();
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    bool listening() const { return fd_ >= 0; }
    // Queries received so far.
    std::size_t queries() const;
    void speak();

private:
    struct Query {
        sockaddr_in from;
        std::vector<unsigned char> bytes;
    };
    void serve();
    void answer(const Query& query) const;

    int fd_ = -1;
    int stop_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::vector<Query> kept_;
    std::size_t queries_ = 0;
    bool speaking_ = false;
    std::thread thread_;
};

}  // namespace quill::test
