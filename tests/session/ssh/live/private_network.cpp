#include "private_network.hpp"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/process.hpp"

namespace quill::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* private_copy_variable = "QUILL_PRIVATE_NETWORK";

// The resolver asks 127.0.0.1 only, and waits as long as it ever does before it gives up; the
// host table is left out so that only the name server decides.
constexpr const char* resolver_settings = "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n";
constexpr const char* name_services = "hosts: dns\n";

bool loopback_up() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

// Lays `content` over the system file `target` in this mount namespace only. The file behind
// the mount is removed from the temporary folder at once; the mount keeps it.
bool lay_over(const fs::path& target, const std::string& content) {
    std::string folder = (fs::temp_directory_path() / "quill-private-network-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) return false;
    const fs::path source = fs::path(folder) / target.filename();
    std::ofstream(source) << content;
    const bool laid = ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return laid;
}

// The private copy's set-up: unshare(1) made the namespaces; the loopback device still has
// to be brought up.
bool prepare_private_network() {
    if (!loopback_up()) {
        ADD_FAILURE() << "cannot bring up the loopback device: " << std::strerror(errno);
        return false;
    }
    if (!lay_over("/etc/resolv.conf", resolver_settings) || !lay_over("/etc/nsswitch.conf", name_services)) {
        ADD_FAILURE() << "cannot lay the resolver settings over the system's: " << std::strerror(errno);
        return false;
    }
    return true;
}

void skip_without_namespaces(const std::string& why) { GTEST_SKIP() << "needs a private network namespace: " << why; }

void run_private_copy() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    const auto self = fs::read_symlink("/proc/self/exe");
    Process copy({"unshare", "--net", "--mount", self.string(), "--gtest_filter=" + name, "--gtest_color=no"},
                 {{private_copy_variable, "1"}});
    const auto result = copy.finish(std::chrono::seconds(240));
    // A container that may not make namespaces says so before the copy runs.
    if (result.err.find("unshare failed") != std::string::npos) return skip_without_namespaces(result.err);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("[  PASSED  ] 1 test."), std::string::npos) << result.out << result.err;
}

}  // namespace

bool in_private_network() {
    if (std::getenv(private_copy_variable) != nullptr) return prepare_private_network();
    if (::geteuid() != 0) {
        skip_without_namespaces("only root may make one");
        return false;
    }
    run_private_copy();
    return false;
}

SilentNameServer::SilentNameServer() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::pipe2(stop_, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot listen on 127.0.0.1:53: " << std::strerror(errno);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return;
    }
    thread_ = std::thread([this] { serve(); });
}

SilentNameServer::~SilentNameServer() {
    if (fd_ < 0) return;
    speak();
    // Long enough for the resolver's waiting lookups to take their answers.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    (void)::write(stop_[1], "x", 1);
    thread_.join();
    ::close(fd_);
    ::close(stop_[0]);
    ::close(stop_[1]);
}

std::size_t SilentNameServer::queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
}

void SilentNameServer::speak() {
    std::lock_guard lock(mutex_);
    speaking_ = true;
    for (const auto& query : kept_) answer(query);
    kept_.clear();
}

void SilentNameServer::serve() {
    while (true) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        Query query;
        query.bytes.resize(512);
        socklen_t length = sizeof query.from;
        auto* from = reinterpret_cast<sockaddr*>(&query.from);
        const ssize_t n = ::recvfrom(fd_, query.bytes.data(), query.bytes.size(), 0, from, &length);
        if (n < 12) continue;
        query.bytes.resize(static_cast<std::size_t>(n));
        std::lock_guard lock(mutex_);
        ++queries_;
        if (speaking_) {
            answer(query);
        } else {
            kept_.push_back(std::move(query));
        }
    }
}

// "No such name": the query's header and question, marked as a response with that code and
// with no records of any section (an EDNS record of the query is left out).
void SilentNameServer::answer(const Query& query) const {
    std::size_t end = 12;
    while (end < query.bytes.size() && query.bytes[end] != 0) end += 1 + query.bytes[end];
    end += 1 + 4;  // the root label, then type and class
    std::array<unsigned char, 512> reply{};
    if (end > query.bytes.size() || end > reply.size()) return;
    std::memcpy(reply.data(), query.bytes.data(), end);
    reply[2] = static_cast<unsigned char>(reply[2] | 0x80);  // a response
    reply[3] = 0x80 | 0x03;                                    // recursion available, no such name
    std::fill(reply.begin() + 6, reply.begin() + 12, 0);       // no answers, authorities, additions
    (void)::sendto(fd_, reply.data(), end, 0, reinterpret_cast<const sockaddr*>(&query.from), sizeof query.from);
}

}  // namespace quill::test
