#pragma once
// The session channel's callbacks: what the library tells while it runs (output, the program's
// exit status or signal, the channel's close), gathered in one state, and their removal once the
// steps that own that state are done.

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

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
    HeldOutput output;
};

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
