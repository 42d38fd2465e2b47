#pragma once
// A small SSH server of the test's own on loopback, made with the SSH library's server side,
// for what OpenSSH's server never does: sign a later key exchange with another host key. It
// takes one login (any password), one session channel with its command, writes a few lines,
// exchanges keys again signing with the next key, and writes a few lines more, reading what
// the client sends all along.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

struct ssh_key_struct;

namespace quill::test {

class RekeyServer {
public:
    enum class NextKey { same, other };

    explicit RekeyServer(NextKey next);
    ~RekeyServer();
    RekeyServer(const RekeyServer&) = delete;
    RekeyServer& operator=(const RekeyServer&) = delete;

    std::uint16_t port() const { return port_; }
    // Fingerprints of the key of the login (ed25519) and of the other key (ECDSA P-256).
    const std::string& first_fingerprint() const { return first_fingerprint_; }
    const std::string& other_fingerprint() const { return other_fingerprint_; }

    // Waits for the server to finish its session, then: whether the later exchange completed,
    // and how many bytes of channel data came from the client after it.
    bool exchanged();
    std::size_t received_after_exchange();
    // Why the server's side of the session broke off, if it did.
    const std::string& failure() {
        finish();
        return failure_;
    }

private:
    void serve(int connection);
    void finish();

    NextKey next_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    ssh_key_struct* first_ = nullptr;
    ssh_key_struct* other_ = nullptr;
    std::string first_fingerprint_;
    std::string other_fingerprint_;
    std::atomic<bool> stop_{false};
    bool exchanged_ = false;
    std::size_t received_after_ = 0;
    std::string failure_;
    std::thread thread_;
};

}  // namespace quill::test
