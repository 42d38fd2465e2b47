#include "shell/accept_host_key.hpp"

#include <set>
#include <vector>

#include "platform/regular_file.hpp"
#include "session/server_address.hpp"
#include "session/ssh/known_hosts.hpp"
#include "session/ssh/public_key.hpp"
#include "shell/connect.hpp"
#include "shell/shell_app.hpp"

namespace quill::shell {

namespace {

namespace ssh = quill::session::ssh;

// One line of the file without its line ending, and whether the key check reads it (comment
// lines, which begin with "#", are not counted there).
struct FileLine {
    std::string_view text;
    bool counted = false;
};

// Lines split at line feeds; a carriage return right before a line feed belongs to the ending;
// a last piece without a line feed is a line, an empty piece after the last line feed is not.
std::vector<FileLine> split_lines(std::string_view content) {
    std::vector<FileLine> lines;
    while (!content.empty()) {
        const auto end = content.find('\n');
        std::string_view text = content.substr(0, end);
        if (end == std::string_view::npos) {
            content = {};
        } else {
            content.remove_prefix(end + 1);
            if (text.ends_with('\r')) text.remove_suffix(1);
        }
        lines.push_back({text, text.empty() || text.front() != '#'});
    }
    return lines;
}

// 4 and 5. The indexes (over all lines) of the host's entries whose key has `algorithm`.
std::expected<std::set<std::size_t>, std::string> lines_to_drop(std::string_view content,
                                                                const std::vector<FileLine>& lines,
                                                                std::string_view host, std::uint16_t port,
                                                                const std::string& algorithm) {
    auto entries = ssh::lookup_known_hosts_text(content, host, port);
    if (!entries) return std::unexpected(std::move(entries.error()));
    // The lookup numbers only the counted lines; map its numbers back onto all lines.
    std::vector<std::size_t> counted_to_index;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].counted) counted_to_index.push_back(i);
    }
    std::set<std::size_t> drop;
    for (const auto& entry : *entries) {
        if (entry.key.algorithm() != algorithm) continue;
        if (entry.line >= 1 && entry.line <= counted_to_index.size()) drop.insert(counted_to_index[entry.line - 1]);
    }
    return drop;
}

}  // namespace

std::expected<void, std::string> replace_known_host_key(const std::filesystem::path& file, std::string_view host,
                                                        std::uint16_t port, std::string_view new_key) {
    // 3. The offered key.
    auto key = ssh::PublicKey::from_openssh_text(new_key);
    if (!key) return std::unexpected(std::string("cant read the new key"));

    // 4 to 6. The file, and which of its lines go.
    // Read without waiting, and only when it is a regular file.
    auto content = platform::read_regular_file(file);
    if (!content) return std::unexpected(std::move(content.error().text));
    const auto lines = split_lines(*content);
    auto drop = lines_to_drop(*content, lines, host, port, key->algorithm());
    if (!drop) return std::unexpected(std::move(drop.error()));

    // 7. Every other line, each ended by one line feed.
    std::string text;
    text.reserve(content->size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (drop->contains(i)) continue;
        text += lines[i].text;
        text += '\n';
    }

    // 8. The rest of the file, then the new key as the key check learns it.
    if (auto written = write_file_with_dirs(file, text); !written) return std::unexpected(written.error());
    return ssh::learn_known_host(file, host, port, *key);
}

void ShellApp::accept_host_key() {
    // 1. Only a changed key is accepted; a key outside the configured fingerprints never is.
    auto* prompt = std::get_if<state::HostKeyPrompt>(&state);
    if (prompt == nullptr || !prompt->change) return;

    // 2. The server as the interrupted login named it.
    const std::string server = prompt->was_connecting ? form_server(*this) : server_text();
    std::expected<void, std::string> done;
    if (auto address = quill::session::parse_server(server, default_port())) {
        done = replace_known_host_key(prompt->change->file, address->host, address->port, prompt->change->new_key);
    } else {
        done = std::unexpected(std::move(address.error()));
    }

    // 9. A failure stays on the card, and the timed acceptance does not repeat.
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
