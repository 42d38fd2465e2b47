#pragma once
// A server that takes connections on 127.0.0.1 and never says a word, so a submitted login stays
// on Connecting for as long as a test looks, however quickly other addresses would fail.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace quill::test {

class SilentServer {
public:
    SilentServer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&at), size) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
            return;
        }
        address_ = "127.0.0.1:" + std::to_string(ntohs(at.sin_port));
    }
    ~SilentServer() {
        if (fd_ >= 0) ::close(fd_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    // "127.0.0.1:port", or empty when no socket could be had.
    const std::string& address() const { return address_; }

private:
    int fd_;
    std::string address_;
};

}  // namespace quill::test
