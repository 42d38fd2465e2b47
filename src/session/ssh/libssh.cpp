#include "session/ssh/libssh.hpp"

// Asio's inlined scheduler code trips this middle-end warning; it is not ours to fix.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include <asio/experimental/awaitable_operators.hpp>
#include <sys/ioctl.h>

namespace quill::session::ssh {

using namespace asio::experimental::awaitable_operators;

std::string library_error(ssh_session session, std::string_view fallback) {
    const char* text = session != nullptr ? ssh_get_error(session) : nullptr;
    if (text == nullptr || *text == '\0') return std::string(fallback);
    return text;
}

std::unexpected<SessionEnd> transport(ssh_session session, std::string_view fallback) {
    return end_with(SessionEnd::transport(library_error(session, fallback)));
}

bool write_pending(ssh_session session) { return (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) != 0; }

asio::awaitable<bool> wait_socket(Socket& socket, ssh_session session) {
    if (write_pending(session)) {
        auto woke = co_await (socket.async_wait(Socket::wait_read) || socket.async_wait(Socket::wait_write));
        co_return woke.index() == 0;
    }
    co_await socket.async_wait(Socket::wait_read);
    co_return true;
}

// The polite end: SSH_MSG_DISCONNECT with reason 11 (by application). The library puts its own
// description in place of an empty one.
void end_politely(LibSsh& ssh) {
    ssh_session_set_disconnect_message(ssh.session, "");
    ssh.send_disconnect();
}

bool session_broken(const LibSsh& ssh) {
    if (ssh.key_watch && ssh.key_watch->changed_to()) return true;
    return (ssh_get_status(ssh.session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0 || ssh_is_connected(ssh.session) == 0;
}

// Lets the library read and handle everything the socket holds now. Returns false on a
// transport failure.
bool pump(Socket& socket, LibSsh& ssh, bool& traffic) {
    // Bounded, so commands get their turn even under a flood of output.
    for (int round = 0; round < 256; ++round) {
        int waiting = 0;
        if (::ioctl(socket.native_handle(), FIONREAD, &waiting) != 0) waiting = 0;
        const bool flush = write_pending(ssh.session);
        if (waiting <= 0 && !flush && round > 0) break;
        if (waiting > 0) traffic = true;
        if (ssh_event_dopoll(ssh.event, 0) == SSH_ERROR) return false;
        if (session_broken(ssh)) return false;
        if (waiting <= 0) break;
    }
    return true;
}

}  // namespace quill::session::ssh
