#pragma once
// The SSH session as the shell starts it: `spawn_ssh_session` runs one login on the runtime
// and returns the handle whose input is an `SshInput`. Releasing that input aborts the session
// at once; it then sends nothing more.

#include <cstdint>
#include <memory>
#include <span>

#include "session/event_channel.hpp"
#include "session/handle.hpp"
#include "session/ssh/params.hpp"

namespace asio {
class io_context;
}

namespace quill::platform {
class Runtime;
}

namespace quill::session::ssh {

struct SessionLink;

// The shell's side of a running SSH session: queues commands for the task, never blocks.
class SshInput final : public SessionInput {
public:
    explicit SshInput(std::shared_ptr<SessionLink> link) : link_(std::move(link)) {}
    SshInput(const SshInput&) = delete;
    SshInput& operator=(const SshInput&) = delete;
    // Aborts the task, then closes the command channel.
    ~SshInput() override;

    void write(std::span<const std::uint8_t> bytes) override;
    void resize(std::uint16_t cols, std::uint16_t rows) override;

private:
    std::shared_ptr<SessionLink> link_;
};

SessionHandle spawn_ssh_session(platform::Runtime& runtime, SshParams params, WakeFn wake);
SessionHandle spawn_ssh_session(asio::io_context& context, SshParams params, WakeFn wake);

}  // namespace quill::session::ssh
