#include "session/ssh/known_hosts.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/private_files.hpp"
#include "platform/regular_file.hpp"
#include "platform/system_message.hpp"
#include "text/base64.hpp"
#include "text/utf8.hpp"

namespace quill::session::ssh {

namespace {

bool hashed_entry_matches(std::string_view entry, std::string_view name) {
    entry.remove_prefix(3);  // "|1|"
    const auto bar = entry.find('|');
    if (bar == std::string_view::npos) return false;
    const auto salt = text::base64_decode(entry.substr(0, bar));
    const auto stored = text::base64_decode(entry.substr(bar + 1));
    if (!salt || !stored || salt->empty()) return false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    if (HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
             reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest, &digest_size) == nullptr) {
        return false;
    }
    return digest_size == stored->size() && std::memcmp(digest, stored->data(), digest_size) == 0;
}

// The i-th piece of a line split at single blanks, nothing when there are fewer.
std::optional<std::string_view> piece(std::string_view line, int index) {
    for (int i = 0; i < index; ++i) {
        const auto blank = line.find(' ');
        if (blank == std::string_view::npos) return std::nullopt;
        line.remove_prefix(blank + 1);
    }
    return line.substr(0, line.find(' '));
}

// Reads the lines of one file for one lookup name, counting them as the key check does.
class LineExaminer {
public:
    explicit LineExaminer(std::string name) : name_(std::move(name)) {}

    // `line` keeps its line feed while it is looked at. The whole file must be UTF-8, which
    // holds exactly when every line is: a line feed is never part of a longer sequence.
    std::expected<void, std::string> examine(std::string_view line, const KnownHostsVisitor& visit) {
        if (!text::valid_utf8(line)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
        KnownHostsLine seen{line, 0, std::nullopt};
        if (line.front() != '#') seen.number = ++counted_;
        if (seen.number != 0) {
            const auto field = piece(line, 0);
            const auto key_text = piece(line, 2);
            if (field && key_text && host_field_matches(*field, name_)) {
                const auto blob = text::base64_decode(*key_text);
                if (!blob) return std::unexpected(at_line("key is not valid base64"));
                seen.key = PublicKey::from_blob(*blob);
                if (!seen.key) return std::unexpected(at_line("not a public key"));
            }
        }
        visit(seen);
        return {};
    }

private:
    std::string at_line(std::string_view what) const {
        return "line " + std::to_string(counted_) + ": " + std::string(what);
    }

    std::string name_;
    std::size_t counted_ = 0;
};

}  // namespace

std::string known_hosts_name(std::string_view host, std::uint16_t port) {
    if (port == 22) return std::string(host);
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

bool host_field_matches(std::string_view field, std::string_view name) {
    while (true) {
        const auto comma = field.find(',');
        const auto entry = field.substr(0, comma);
        if (entry.starts_with("|1|") ? hashed_entry_matches(entry, name) : entry == name) {
            return true;
        }
        if (comma == std::string_view::npos) return false;
        field.remove_prefix(comma + 1);
    }
}

std::expected<void, std::string> scan_known_hosts_text(std::string_view content, std::string_view host,
                                                       std::uint16_t port, const KnownHostsVisitor& visit) {
    LineExaminer examiner(known_hosts_name(host, port));
    while (!content.empty()) {
        const auto end = content.find('\n');
        const auto line = end == std::string_view::npos ? content : content.substr(0, end + 1);
        content.remove_prefix(line.size());
        if (auto examined = examiner.examine(line, visit); !examined) return examined;
    }
    return {};
}

std::expected<void, platform::FileError> scan_known_hosts(const std::filesystem::path& path, std::string_view host,
                                                          std::uint16_t port, const KnownHostsVisitor& visit) {
    // Only a file that the user alone can change says which keys are the servers': a line
    // someone else added would let their server pass for any other.
    auto file = platform::open_private_file(path, O_RDONLY);
    if (!file) return std::unexpected(std::move(file.error()));
    auto reader = platform::LineReader::over(std::move(*file), known_hosts_limits);
    if (!reader) return std::unexpected(std::move(reader.error()));
    LineExaminer examiner(known_hosts_name(host, port));
    while (true) {
        auto line = reader->next();
        if (!line) return std::unexpected(std::move(line.error()));
        if (!*line) return {};
        if (auto examined = examiner.examine(**line, visit); !examined) {
            return std::unexpected(platform::FileError{true, std::move(examined.error())});
        }
    }
}

namespace {

// The visitor of a lookup: every entry, in line order.
KnownHostsVisitor collect_into(std::vector<KnownHostEntry>& entries) {
    return [&entries](KnownHostsLine& line) {
        if (line.key) entries.push_back({line.number, std::move(*line.key)});
    };
}

// A line as it is written back: without its line feed, and without a carriage return right
// before one; a last line without a line feed is kept whole.
std::string_view without_line_ending(std::string_view line) {
    if (!line.ends_with('\n')) return line;
    line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

}  // namespace

KnownHostsLookup lookup_known_hosts_text(std::string_view content, std::string_view host, std::uint16_t port) {
    std::vector<KnownHostEntry> entries;
    if (auto scanned = scan_known_hosts_text(content, host, port, collect_into(entries)); !scanned) {
        return std::unexpected(std::move(scanned.error()));
    }
    return entries;
}

KnownHostsLookup lookup_known_hosts(const std::filesystem::path& path, std::string_view host, std::uint16_t port) {
    std::vector<KnownHostEntry> entries;
    if (auto scanned = scan_known_hosts(path, host, port, collect_into(entries)); !scanned) {
        if (!scanned.error().opened) return std::vector<KnownHostEntry>{};
        return std::unexpected(std::move(scanned.error().text));
    }
    return entries;
}

const PublicKey* find_known_key_on_line(const KnownHostsLookup& lookup, std::size_t line) {
    if (!lookup) return nullptr;
    for (const auto& entry : *lookup) {
        if (entry.line == line) return &entry.key;
    }
    return nullptr;
}

std::optional<std::string> known_hosts_line(std::string_view host, std::uint16_t port, const PublicKey& key,
                                            bool leading_line_feed) {
    const auto text = key.openssh_text();
    if (!text) return std::nullopt;
    std::string line;
    if (leading_line_feed) line += '\n';
    line += known_hosts_name(host, port);
    line += ' ';
    line += *text;
    line += '\n';
    return line;
}

std::expected<void, std::string> learn_known_host(const std::filesystem::path& path, std::string_view host,
                                                  std::uint16_t port, const PublicKey& key) {
    // The folders, readable by the user only when made here.
    if (path.has_parent_path()) {
        if (auto made = platform::create_private_dirs(path.parent_path()); !made) return made;
    }
    // The file, made readable by the user only; an existing one keeps its mode, and one that
    // others may change is not added to.
    auto file = platform::open_private_file(path, O_RDWR | O_APPEND | O_CREAT, 0600);
    if (!file) return std::unexpected(std::move(file.error().text));
    // Whether it ends in a line feed.
    struct stat info {};
    if (::fstat(file->get(), &info) != 0) return std::unexpected(platform::system_message(errno));
    bool ends_in_line_feed = false;
    if (info.st_size > 0) {
        char last = 0;
        const auto got = ::pread(file->get(), &last, 1, info.st_size - 1);
        if (got != 1) return std::unexpected(got < 0 ? platform::system_message(errno) : std::string("short read"));
        ends_in_line_feed = last == '\n';
    }
    // The whole line, prepared before anything is written.
    const auto line = known_hosts_line(host, port, key, !ends_in_line_feed);
    if (!line) return std::unexpected(std::string("key cannot be rendered"));
    return platform::write_all(file->get(), *line);
}

std::expected<void, std::string> replace_known_host_key(const std::filesystem::path& path, std::string_view host,
                                                        std::uint16_t port, std::string_view new_key) {
    auto key = PublicKey::from_openssh_text(new_key);
    if (!key) return std::unexpected(std::string("cant read the new key"));

    // Every line but the host's entries of the key's algorithm, each ended by one line feed.
    // The file is read a line at a time within the known-hosts limits, so what is kept is
    // bounded by them too; nothing at the path is waited on.
    const std::string algorithm = key->algorithm();
    std::string text;
    auto kept = scan_known_hosts(path, host, port, [&](KnownHostsLine& line) {
        if (line.key && line.key->algorithm() == algorithm) return;
        text += without_line_ending(line.text);
        text += '\n';
    });
    if (!kept) return std::unexpected(std::move(kept.error().text));

    // The new key last, as the key check learns it (after a line feed when nothing else is
    // left), in the same replacement: the file changes whole or not at all.
    const auto line = known_hosts_line(host, port, *key, text.empty());
    if (!line) return std::unexpected(std::string("key cannot be rendered"));
    text += *line;
    return platform::write_private_file(path, text);
}

}  // namespace quill::session::ssh
