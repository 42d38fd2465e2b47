#include "session/ssh/channel_callbacks.hpp"

#include <sys/socket.h>

namespace quill::session::ssh {

namespace {

int on_data(ssh_session session, ssh_channel, void* data, uint32_t len, int is_stderr, void* user) {
    auto* state = static_cast<ChannelState*>(user);
    // Nothing that came with another server key, or beyond the window, reaches the window.
    if (state->key_watch->changed_to() || state->window_overrun) return 0;
    const std::size_t taken = state->output.offer(static_cast<const std::uint8_t*>(data), len, is_stderr);
    if (state->output.left_with_library() > window_allowance) {
        // The library reads no more from a shut socket, and the session sees it broken at once.
        state->window_overrun = true;
        ::shutdown(ssh_get_fd(session), SHUT_RDWR);
        return 0;
    }
    return static_cast<int>(taken);
}

void on_exit_status(ssh_session, ssh_channel, int status, void* user) {
    static_cast<ChannelState*>(user)->exit_status = static_cast<std::uint32_t>(status);
}

void on_exit_signal(ssh_session, ssh_channel, const char*, int, const char*, const char*, void* user) {
    static_cast<ChannelState*>(user)->signalled = true;
}

void on_close(ssh_session, ssh_channel, void* user) { static_cast<ChannelState*>(user)->closed = true; }

}  // namespace

ssh_channel_callbacks_struct channel_callbacks(ChannelState& state) {
    ssh_channel_callbacks_struct callbacks{};
    callbacks.userdata = &state;
    callbacks.channel_data_function = on_data;
    callbacks.channel_exit_status_function = on_exit_status;
    callbacks.channel_exit_signal_function = on_exit_signal;
    callbacks.channel_close_function = on_close;
    ssh_callbacks_init(&callbacks);
    return callbacks;
}

}  // namespace quill::session::ssh
