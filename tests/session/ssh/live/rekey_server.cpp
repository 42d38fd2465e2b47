#include "rekey_server.hpp"

#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

namespace quill::test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* first_algorithm = "ssh-ed25519";
constexpr const char* other_algorithm = "ecdsa-sha2-nistp256";

std::string fingerprint_of(ssh_key key) {
    unsigned char* hash = nullptr;
    std::size_t size = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &size) != SSH_OK) return {};
    char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, size);
    std::string fingerprint = text != nullptr ? text : "";
    ssh_string_free_char(text);
    ssh_clean_pubkey_hash(&hash);
    return fingerprint;
}

// The algorithm of the key this end of the session signs with now.
std::string signing_algorithm(ssh_session session) {
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session, &key) != SSH_OK || key == nullptr) return {};
    std::string name = ssh_key_type_to_char(ssh_key_type(key));
    ssh_key_free(key);
    return name;
}

// The login, the channel and its command; the channel once the command may run.
ssh_channel open_session(ssh_session session) {
    ssh_channel channel = nullptr;
    while (true) {
        ssh_message message = ssh_message_get(session);
        if (message == nullptr) return nullptr;
        const int type = ssh_message_type(message);
        const int subtype = ssh_message_subtype(message);
        bool started = false;
        if (type == SSH_REQUEST_AUTH && subtype == SSH_AUTH_METHOD_PASSWORD) {
            ssh_message_auth_reply_success(message, 0);
        } else if (type == SSH_REQUEST_AUTH) {
            ssh_message_auth_set_methods(message, SSH_AUTH_METHOD_PASSWORD);
            ssh_message_reply_default(message);
        } else if (type == SSH_REQUEST_CHANNEL_OPEN && subtype == SSH_CHANNEL_SESSION) {
            channel = ssh_message_channel_request_open_reply_accept(message);
        } else if (type == SSH_REQUEST_CHANNEL && subtype == SSH_CHANNEL_REQUEST_PTY) {
            ssh_message_channel_request_reply_success(message);
        } else if (type == SSH_REQUEST_CHANNEL &&
                   (subtype == SSH_CHANNEL_REQUEST_EXEC || subtype == SSH_CHANNEL_REQUEST_SHELL)) {
            ssh_message_channel_request_reply_success(message);
            started = true;
        } else {
            ssh_message_reply_default(message);
        }
        ssh_message_free(message);
        if (started) return channel;
    }
}

bool write_line(ssh_channel channel, const std::string& line) {
    const std::string text = line + "\r\n";
    return ssh_channel_write(channel, text.data(), static_cast<std::uint32_t>(text.size())) ==
           static_cast<int>(text.size());
}

// Takes in what the client sent for `time` (its key exchange messages too); the channel data
// it read, or nothing once the connection is gone.
std::optional<std::size_t> read_for(ssh_channel channel, std::chrono::milliseconds time) {
    std::size_t got = 0;
    const auto until = Clock::now() + time;
    while (Clock::now() < until) {
        char buffer[256];
        const int n = ssh_channel_read_timeout(channel, buffer, sizeof buffer, 0, 10);
        if (n < 0 || ssh_channel_is_eof(channel)) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// As OpenSSH's server does once the program ended: no disconnect of its own, which could come
// in the same read as the channel's close, but the client's answers until it leaves.
void wait_for_client_to_leave(ssh_session session) {
    ssh_event event = ssh_event_new();
    if (event == nullptr || ssh_event_add_session(event, session) != SSH_OK) {
        if (event != nullptr) ssh_event_free(event);
        return;
    }
    const auto until = Clock::now() + 5s;
    while (Clock::now() < until && (ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0) {
        if (ssh_event_dopoll(event, 50) == SSH_ERROR) break;
    }
    ssh_event_remove_session(event, session);
    ssh_event_free(event);
}

}  // namespace

RekeyServer::RekeyServer(NextKey next) : next_(next) {
    if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &first_) != SSH_OK ||
        ssh_pki_generate(SSH_KEYTYPE_ECDSA_P256, 256, &other_) != SSH_OK) {
        ADD_FAILURE() << "cannot make the server's keys";
        return;
    }
    first_fingerprint_ = fingerprint_of(first_);
    other_fingerprint_ = fingerprint_of(other_);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "cannot listen: " << std::strerror(errno);
        return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
        // One client, who comes within a while or not at all.
        const auto until = Clock::now() + 20s;
        while (!stop_ && Clock::now() < until) {
            pollfd listening{listener_, POLLIN, 0};
            if (::poll(&listening, 1, 100) != 1) continue;
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) serve(connection);
            return;
        }
    });
}

RekeyServer::~RekeyServer() {
    stop_ = true;
    finish();
    if (listener_ >= 0) ::close(listener_);
    ssh_key_free(first_);
    ssh_key_free(other_);
}

void RekeyServer::finish() {
    if (thread_.joinable()) thread_.join();
}

bool RekeyServer::exchanged() {
    finish();
    return exchanged_;
}

std::size_t RekeyServer::received_after_exchange() {
    finish();
    return received_after_;
}

void RekeyServer::serve(int connection) {
    ssh_bind bind = ssh_bind_new();
    ssh_session session = ssh_new();
    // The bind takes the keys over and frees them with itself.
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, std::exchange(first_, nullptr));
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, std::exchange(other_, nullptr));
    // The library takes the connection over and closes it with the session.
    const bool accepted = ssh_bind_accept_fd(bind, session, connection) == SSH_OK;
    if (!accepted) ::close(connection);
    const long limit_secs = 10;
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &limit_secs);
    const std::string both = std::string(first_algorithm) + "," + other_algorithm;
    ssh_options_set(session, SSH_OPTIONS_HOSTKEYS, both.c_str());
    ssh_channel channel = nullptr;
    if (accepted && ssh_handle_key_exchange(session) == SSH_OK) channel = open_session(session);

    if (channel != nullptr) {
        bool going = true;
        for (int i = 0; going && i < 5; ++i) {
            going = write_line(channel, "before " + std::to_string(i)) && read_for(channel, 20ms).has_value();
        }
        // The next exchange, signed with the next key: the library exchanges keys again on the
        // first write after the time limit for a key has passed.
        ssh_options_set(session, SSH_OPTIONS_HOSTKEYS,
                        next_ == NextKey::same ? first_algorithm : other_algorithm);
        const std::uint32_t rekey_secs = 1;
        ssh_options_set(session, SSH_OPTIONS_REKEY_TIME, &rekey_secs);
        going = going && read_for(channel, 1100ms).has_value() && write_line(channel, "exchanging");
        // Until the client's answers complete the exchange. With the same key nothing tells
        // when it is done; a second is plenty on loopback.
        if (next_ == NextKey::other) {
            const auto until = Clock::now() + 5s;
            while (going && Clock::now() < until && !exchanged_) {
                exchanged_ = signing_algorithm(session) == other_algorithm;
                going = read_for(channel, 20ms).has_value();
            }
            // Also when the client went away at once: the server's side still says so.
            exchanged_ = signing_algorithm(session) == other_algorithm;
        } else {
            going = going && read_for(channel, 1s).has_value();
            exchanged_ = going;
        }
        const std::uint32_t never = 0;
        ssh_options_set(session, SSH_OPTIONS_REKEY_TIME, &never);
        for (int i = 0; exchanged_ && going && i < 20; ++i) {
            const auto got = write_line(channel, "after " + std::to_string(i)) ? read_for(channel, 20ms) : std::nullopt;
            going = got.has_value();
            received_after_ += got.value_or(0);
        }
        if (!going) failure_ = ssh_get_error(session);
        if (going) {
            ssh_channel_request_send_exit_status(channel, 0);
            ssh_channel_send_eof(channel);
            ssh_channel_close(channel);
            wait_for_client_to_leave(session);
        }
    }
    ssh_disconnect(session);
    ssh_free(session);
    ssh_bind_free(bind);
}

}  // namespace quill::test
