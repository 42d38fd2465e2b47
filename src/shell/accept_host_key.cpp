// Accepting a changed server key from its card: the known-hosts file is rewritten and the
// interrupted login goes on.

#include "session/server_address.hpp"
#include "session/ssh/known_hosts.hpp"
#include "shell/connect.hpp"
#include "shell/shell_controller.hpp"

namespace quill::shell {

void ShellController::accept_host_key() {
    // Only a changed key is accepted; a key outside the configured fingerprints never is.
    auto* prompt = std::get_if<state::HostKeyPrompt>(&state);
    if (prompt == nullptr || !prompt->change) return;

    // The server as the interrupted login named it.
    const std::string server = connecting_server(*this, prompt->was_connecting);
    std::expected<void, std::string> done;
    if (auto address = session::parse_server(server, default_port())) {
        done = session::ssh::replace_known_host_key(prompt->change->file, address->host, address->port,
                                                    prompt->change->new_key);
    } else {
        done = std::unexpected(std::move(address.error()));
    }

    // A failure stays on the card, and the timed acceptance does not repeat; a success logs in
    // again the way the interrupted login did.
    if (!done) {
        prompt->error = std::move(done.error());
        prompt->accept_at.reset();
        return;
    }
    if (prompt->was_connecting) {
        connect();
    } else {
        reconnect(state::Reconnecting{});
    }
}

}  // namespace quill::shell
