// Accepting a changed server key from its card: the known-hosts file is rewritten and the
// interrupted login goes on. The rewrite runs on a thread of its own: a large file takes long
// to write and flush, and the window keeps drawing meanwhile.

#include "session/server_address.hpp"
#include "session/ssh/known_hosts.hpp"
#include "shell/app/connect.hpp"
#include "shell/app/shell_controller.hpp"

namespace quill::shell {

namespace {

// A failure stays on the card, and the timed acceptance does not repeat.
void show_failure(state::HostKeyPrompt& prompt, std::string error) {
    prompt.error = std::move(error);
    prompt.accept_at.reset();
}

}  // namespace

void ShellController::accept_host_key() {
    // Only a changed key is accepted; a key outside the configured fingerprints never is.
    auto* prompt = std::get_if<state::HostKeyPrompt>(&state);
    if (prompt == nullptr || !prompt->change) return;
    // One rewrite at a time: a press while one runs is answered by its end.
    if (key_acceptance_) return;

    // The server as the interrupted login named it.
    const std::string server = connecting_server(*this, prompt->was_connecting);
    auto address = session::parse_server(server, default_port());
    if (!address) return show_failure(*prompt, std::move(address.error()));

    // The rewrite, with copies of all it needs. Until it ends the card shows neither a countdown
    // nor an earlier failure.
    prompt->accept_at.reset();
    prompt->error.reset();
    const session::KeyChange& change = *prompt->change;
    auto work = [file = change.file, host = address->host, port = address->port, key = change.new_key] {
        return session::ssh::replace_known_host_key(file, host, port, key);
    };
    key_acceptance_.emplace(KeyAcceptance{change, platform::BackgroundJob<KeyRewrite>(std::move(work), wake)});
}

bool ShellController::accepting_key() const { return key_acceptance_.has_value(); }

void ShellController::finish_key_acceptance() {
    if (!key_acceptance_ || !key_acceptance_->job.done()) return;
    KeyRewrite done = key_acceptance_->job.take();
    const session::KeyChange change = std::move(key_acceptance_->change);
    key_acceptance_.reset();

    // Only the card the key was accepted on goes on; one left meanwhile (Retry now, Cancel)
    // has nothing to continue.
    auto* prompt = std::get_if<state::HostKeyPrompt>(&state);
    if (prompt == nullptr || !prompt->change || *prompt->change != change) return;
    if (!done) return show_failure(*prompt, std::move(done.error()));
    resume_after_key_decision();
}

}  // namespace quill::shell
