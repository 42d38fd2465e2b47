#pragma once
// The session channel's callbacks: what the library tells while it runs (output, the program's
// exit status or signal, the channel's close), gathered in one state, and their removal once the
// steps that own that state are done.

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "session/ssh/handler.hpp"
#include "session/ssh/held_output.hpp"
#include "session/ssh/libssh.hpp"
#include "session/ssh/server_key_watch.hpp"

namespace quill::session::ssh {

// What the channel callbacks learn while the library runs.
struct ChannelState {
    ChannelState(SshHandler& h, const ServerKeyWatch& watch) : handler(&h), key_watch(&watch), output(h) {}

    SshHandler* handler = nullptr;
    const ServerKeyWatch* key_watch = nullptr;
    std::optional<std::uint32_t> exit_status;
    bool signalled = false;
    bool closed = false;
    // The server sent more than the window granted it: the connection was shut down.
    bool window_overrun = false;
    HeldOutput output;
};

// The most a server that keeps to the channel's window can have the library hold unread, with
// one packet more. The library grants 1,280,000 bytes at a time and grants that again once
// less than half of it is left, so such a server leaves it holding less than 1.92 MB (a
// stalled flood holds about 0.92 MB). More is a protocol violation, and ends the session
// before the library buffers more of it.
inline constexpr std::size_t window_allowance = 2 * 1024 * 1024 + 32768;

// The callbacks that report into `state`, ready for `ssh_set_channel_callbacks`.
ssh_channel_callbacks_struct channel_callbacks(ChannelState& state);

// The channel's callbacks and what they work on live in the frame of the steps after the login;
// the library may still run them later, while it frees the channel (its last packets are
// handled then), so they are taken off the channel when that frame ends.
class ChannelCallbacksOff {
public:
    ChannelCallbacksOff(LibSsh& ssh, ssh_channel_callbacks_struct& callbacks) : ssh_(ssh), callbacks_(callbacks) {}
    ~ChannelCallbacksOff() {
        if (ssh_.channel != nullptr) ssh_remove_channel_callbacks(ssh_.channel, &callbacks_);
    }
    ChannelCallbacksOff(const ChannelCallbacksOff&) = delete;
    ChannelCallbacksOff& operator=(const ChannelCallbacksOff&) = delete;

private:
    LibSsh& ssh_;
    ssh_channel_callbacks_struct& callbacks_;
};

}  // namespace quill::session::ssh
