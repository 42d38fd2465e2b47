#pragma once
// The SSH library's objects for one connection, with their one owner, and the few steps every
// part of the session takes on them: its error text, waiting for the socket, the polite end,
// whether the session broke, and letting the library read what arrived.

#include <fcntl.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <cerrno>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "platform/system_message.hpp"
#include "platform/unique_fd.hpp"
#include "session/ssh/server_key_watch.hpp"
#include "session/ssh/session_end.hpp"
#include "session/ssh/ssh_io.hpp"

namespace quill::session::ssh {

// The library's description of its last error on `session`, else `fallback`.
std::string library_error(ssh_session session, std::string_view fallback);

// A transport end with the library's description of what went wrong.
std::unexpected<SessionEnd> transport(ssh_session session, std::string_view fallback);

// The SSH library's objects, released in the right order (channel, event, session), and the
// library's own descriptor for the connection: a duplicate of the Asio socket's, so that each
// descriptor has exactly one owner. The library closes the one it holds when the connection
// fails and in ssh_free; ssh_disconnect lets go of a descriptor it was given without closing it.
struct LibSsh {
    ssh_session session = nullptr;
    ssh_event event = nullptr;
    ssh_channel channel = nullptr;
    // The library's descriptor while it is ours: before the library took it and after it gave
    // it back.
    platform::UniqueFd spare;
    // What the library has read from the socket, wherever it read it: also inside calls made
    // for other work, which take in the server's answers without the socket waking us.
    ssh_counter_struct socket_bytes{};
    // Keeps the server's key the checked one through later key exchanges. A member, so that its
    // callbacks outlive the session they are set on.
    std::optional<ServerKeyWatch> key_watch;

    LibSsh() = default;
    LibSsh(const LibSsh&) = delete;
    LibSsh& operator=(const LibSsh&) = delete;
    ~LibSsh() {
        if (channel != nullptr) ssh_channel_free(channel);
        if (event != nullptr) {
            if (session != nullptr) ssh_event_remove_session(event, session);
            ssh_event_free(event);
        }
        if (session != nullptr) ssh_free(session);
    }

    // Gives the library a descriptor of its own for the connected socket.
    Step give_socket(int socket_fd) {
        spare.reset(::fcntl(socket_fd, F_DUPFD_CLOEXEC, 0));
        if (!spare) return end_with(SessionEnd::transport(platform::system_message(errno)));
        socket_t fd = spare.get();
        if (ssh_options_set(session, SSH_OPTIONS_FD, &fd) != SSH_OK) {
            return transport(session, "cant use the connection");
        }
        return {};
    }
    // After each connect step: the library takes the descriptor in its first one.
    void note_taken() {
        if (spare && ssh_get_fd(session) == spare.get()) (void)spare.release();
    }
    // Sends SSH_MSG_DISCONNECT with the message set before; the descriptor comes back to us.
    void send_disconnect() {
        const socket_t held = ssh_get_fd(session);
        ssh_disconnect(session);
        // The library also freed the session's channels.
        channel = nullptr;
        if (held != SSH_INVALID_SOCKET && ssh_get_fd(session) != held) spare.reset(held);
    }
};

// Whether the library has output queued that the socket did not take yet.
bool write_pending(ssh_session session);

// Waits until the socket can be read, or written when the library has output queued. True
// when it can be read: something came from the server.
asio::awaitable<bool> wait_socket(Socket& socket, ssh_session session);

// The polite end: SSH_MSG_DISCONNECT with reason 11 (by application). The library puts its own
// description in place of an empty one.
void end_politely(LibSsh& ssh);

// The connection is closed, or the server's key changed in a later exchange.
bool session_broken(const LibSsh& ssh);

// Lets the library read and handle everything the socket holds now. Returns false on a
// transport failure.
bool pump(Socket& socket, LibSsh& ssh, bool& traffic);

}  // namespace quill::session::ssh
