#include "shell/accept_host_key.hpp"

#include "session/server_address.hpp"
#include "session/ssh/known_hosts.hpp"
#include "session/ssh/public_key.hpp"
#include "shell/connect.hpp"
#include "shell/shell_controller.hpp"

namespace quill::shell {

namespace {

namespace ssh = quill::session::ssh;

// A line as it is written back: without its line feed, and without a carriage return right
// before one; a last line without a line feed is kept whole.
std::string_view without_line_ending(std::string_view line) {
    if (!line.ends_with('\n')) return line;
    line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

}  // namespace

std::expected<void, std::string> replace_known_host_key(const std::filesystem::path& file, std::string_view host,
                                                        std::uint16_t port, std::string_view new_key) {
    // The offered key.
    auto key = ssh::PublicKey::from_openssh_text(new_key);
    if (!key) return std::unexpected(std::string("cant read the new key"));

    // Every line but the host's entries of the key's algorithm, each ended by one line feed.
    // The file is read a line at a time within the known-hosts limits, so what is kept is
    // bounded by them too; nothing at the path is waited on.
    const std::string algorithm = key->algorithm();
    std::string text;
    auto kept = ssh::scan_known_hosts(file, host, port, [&](ssh::KnownHostsLine& line) {
        if (line.key && line.key->algorithm() == algorithm) return;
        text += without_line_ending(line.text);
        text += '\n';
    });
    if (!kept) return std::unexpected(std::move(kept.error().text));

    // The rest of the file, then the new key as the key check learns it.
    if (auto written = write_file_with_dirs(file, text); !written) return std::unexpected(written.error());
    return ssh::learn_known_host(file, host, port, *key);
}

void ShellController::accept_host_key() {
    // Only a changed key is accepted; a key outside the configured fingerprints never is.
    auto* prompt = std::get_if<state::HostKeyPrompt>(&state);
    if (prompt == nullptr || !prompt->change) return;

    // The server as the interrupted login named it.
    const std::string server = connecting_server(*this, prompt->was_connecting);
    std::expected<void, std::string> done;
    if (auto address = session::parse_server(server, default_port())) {
        done = replace_known_host_key(prompt->change->file, address->host, address->port, prompt->change->new_key);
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
