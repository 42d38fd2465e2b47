#include "session/ssh/server_key_watch.hpp"

#include <sys/socket.h>

#include "session/ssh/fingerprint.hpp"

namespace quill::session::ssh {

ServerKeyWatch::ServerKeyWatch(ssh_session session, int socket_fd) : session_(session), socket_fd_(socket_fd) {
    callbacks_.userdata = this;
    // The library reports a key exchange's progress through it, reaching 1 once the exchange
    // is done and the new keys are in use: at the login and at every later exchange.
    callbacks_.connect_status_function = on_status;
    ssh_callbacks_init(&callbacks_);
    ssh_set_callbacks(session_, &callbacks_);
}

void ServerKeyWatch::on_status(void* user, float status) {
    auto* watch = static_cast<ServerKeyWatch*>(user);
    // Before the check has judged the first key there is nothing to keep.
    if (watch->checked_.empty()) return;
    if (status < 1.0f) {
        watch->exchanging_ = true;
        return;
    }
    watch->exchange_finished();
}

void ServerKeyWatch::exchange_finished() {
    exchanging_ = false;
    ssh_key raw = nullptr;
    const bool got = ssh_get_server_publickey(session_, &raw) == SSH_OK && raw != nullptr;
    const PublicKey now(got ? raw : nullptr);
    if (got && now.same_key(checked_)) return;
    changed_to_ = host_key_fingerprint_text(now).value_or("?");
    // Whatever the library would still send (replies, window updates) and anything of ours
    // fails from here on; the session notices the broken connection at once.
    ::shutdown(socket_fd_, SHUT_RDWR);
}

}  // namespace quill::session::ssh
