#pragma once
// ServerKeyWatch: keeps the server's key the one the key check judged. The SSH library checks
// nothing itself when the keys are exchanged again later in a session, and takes whatever key
// the server signs that exchange with. The watch hears the end of every exchange from the
// library; a key other than the checked one shuts the connection down at once (nothing more
// is written to that server) and decides how the session ends.

#include <optional>
#include <string>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include "session/ssh/public_key.hpp"

namespace quill::session::ssh {

class ServerKeyWatch {
public:
    // Watches `session`, whose connection is `socket_fd`; both outlive the watch's use.
    ServerKeyWatch(ssh_session session, int socket_fd);
    ServerKeyWatch(const ServerKeyWatch&) = delete;
    ServerKeyWatch& operator=(const ServerKeyWatch&) = delete;

    // The key the check accepted; exchanges from now on must keep it.
    void keep(PublicKey checked) { checked_ = std::move(checked); }
    // A later exchange is under way: nothing of the user's goes out until its key is known.
    bool exchanging() const { return exchanging_; }
    // The fingerprint of the other key a later exchange brought ("?" when it cannot be
    // rendered), once one did.
    const std::optional<std::string>& changed_to() const { return changed_to_; }

private:
    static void on_status(void* user, float status);
    void exchange_finished();

    ssh_session session_;
    int socket_fd_;
    ssh_callbacks_struct callbacks_{};
    PublicKey checked_;
    bool exchanging_ = false;
    std::optional<std::string> changed_to_;
};

}  // namespace quill::session::ssh
