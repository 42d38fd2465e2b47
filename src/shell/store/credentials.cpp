/*
 * Implements the two password stores. MemoryStore is a plain map of Secrets. FileStore parses its
 * TOML file once when built and keeps each stored text in stored_. get decodes and unseals it,
 * falling back to the older double-Base64 form. set and remove change the map, then save rewrites
 * the whole file. A password that cannot be sealed goes to unsealed_, which get checks first.
 * Buffers that held a stored form or a password are wiped before they are dropped.
 */
#include "shell/store/credentials.hpp"

#include <toml++/toml.h>

#include <cstdio>
#include <system_error>

#include "config/parse_toml.hpp"
#include "text/quoted.hpp"
#include "platform/private_files.hpp"
#include "platform/secret.hpp"
#include "text/base64.hpp"
#include "shell/store/user_files.hpp"
#include "text/utf8.hpp"

namespace quill::shell {

namespace {

using text::base64_decode_strict;
using text::base64_encode;

void wipe_string(std::string& s) { platform::wipe(s.data(), s.size()); }
void wipe_bytes(std::vector<std::uint8_t>& b) { platform::wipe(b.data(), b.size()); }

// A view of the same bytes, not a copy; it is only valid while `b` lives.
std::string_view as_text(const std::vector<std::uint8_t>& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// The older stored form: the decoded bytes are Base64 text of the password once more.
std::optional<platform::Secret> older_form(const std::vector<std::uint8_t>& outer) {
    auto inner = base64_decode_strict(as_text(outer));
    if (!inner) return std::nullopt;
    std::optional<platform::Secret> out;
    // Only valid UTF-8 becomes a Secret, and `inner` holds the password either way, so it is wiped
    // on both paths.
    if (text::valid_utf8(as_text(*inner))) out.emplace(as_text(*inner));
    wipe_bytes(*inner);
    return out;
}

}  // namespace

// ---- MemoryStore ---------------------------------------------------------------------------

std::optional<platform::Secret> MemoryStore::get(std::string_view key) {
    auto it = values_.find(std::string(key));
    if (it == values_.end()) return std::nullopt;
    // Returns a copy; the map keeps its own Secret.
    return it->second;
}

void MemoryStore::set(std::string_view key, platform::Secret value) {
    values_.insert_or_assign(std::string(key), std::move(value));
}

void MemoryStore::remove(std::string_view key) { values_.erase(std::string(key)); }

// ---- FileStore -----------------------------------------------------------------------------

FileStore::FileStore(std::filesystem::path path, platform::DataProtection protection)
    : path_(std::move(path)), protection_(std::move(protection)) {
    // The text; anything missing or broken leaves the map empty.
    auto text = read_file_text(path_);
    if (!text) return;
    auto parsed = config::parse_toml(*text);
    // A parse failure gives an empty table, so the loop below adds nothing.
    toml::table table = parsed ? std::move(*parsed) : toml::table{};
    // The raw text held every stored form, so it is wiped once parsing is done.
    wipe_string(*text);
    // Every value must be a text; one that is not spoils the whole file.
    bool all_texts = true;
    // The loop goes on past a non-text so that every string in the table is still wiped. Example:
    // a = "x", b = 3, c = "y" adds a, stops adding at b, wipes c unadded, and then erases a.
    for (auto& [key, node] : table) {
        auto* value = node.as_string();
        if (value == nullptr) {
            all_texts = false;
            continue;
        }
        if (all_texts) stored_.emplace(std::string(key.str()), value->get());
        wipe_string(value->get());
    }
    if (!all_texts) {
        while (!stored_.empty()) erase(stored_.begin());
    }
}

FileStore::~FileStore() {
    while (!stored_.empty()) erase(stored_.begin());
}

void FileStore::erase(std::map<std::string, std::string, std::less<>>::iterator it) {
    wipe_string(it->second);
    stored_.erase(it);
}

std::optional<platform::Secret> FileStore::get(std::string_view key) {
    // A password kept unsealed for this run wins over anything in the file.
    if (auto kept = unsealed_.find(key); kept != unsealed_.end()) return kept->second;
    auto it = stored_.find(key);
    if (it == stored_.end()) return std::nullopt;
    // Base64, strictly.
    auto outer = base64_decode_strict(it->second);
    if (!outer) return std::nullopt;
    // Sealed for this user: the password, when it is text.
    std::optional<platform::Secret> out;
    // A payload that unseals but is not UTF-8 gives nothing and is not tried as the older form;
    // only a refused unseal falls back.
    if (auto opened = protection_.unprotect(*outer)) {
        if (text::valid_utf8(opened->view())) out = std::move(opened);
    } else {
        // Not accepted: the older form.
        out = older_form(*outer);
    }
    // The decoded bytes may be an older-form value, which is as good as the password, so they are
    // wiped too.
    wipe_bytes(*outer);
    return out;
}

void FileStore::set(std::string_view key, platform::Secret value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
    auto sealed = protection_.protect({bytes, value.size()});
    // The entry is erased and saved so the file no longer holds the old password for this key.
    if (!sealed) {
        std::fprintf(stderr, "cant write %s: %s\n", path_.c_str(), sealed.error().c_str());
        // The new password for this run only; the old one must not be used by the next.
        unsealed_.insert_or_assign(std::string(key), std::move(value));
        if (auto it = stored_.find(key); it != stored_.end()) {
            erase(it);
            save();
        }
        return;
    }
    value.clear();
    // Otherwise an earlier unsealed password would shadow the newly stored one in get.
    if (auto kept = unsealed_.find(key); kept != unsealed_.end()) unsealed_.erase(kept);
    std::string stored = base64_encode(*sealed);
    if (auto it = stored_.find(key); it != stored_.end()) {
        // The old stored form is wiped before it is overwritten.
        wipe_string(it->second);
        it->second = std::move(stored);
    } else {
        stored_.emplace(std::string(key), std::move(stored));
    }
    save();
}

void FileStore::remove(std::string_view key) {
    if (auto kept = unsealed_.find(key); kept != unsealed_.end()) unsealed_.erase(kept);
    auto it = stored_.find(key);
    // There is no stored entry, so there is no rewrite; leftover temporaries are still removed.
    if (it == stored_.end()) {
        remove_stale_copies();
        return;
    }
    erase(it);
    save();
}

void FileStore::remove_stale_copies() const {
    const std::string name = path_.filename().string();
    const std::string_view names[] = {name};
    (void)platform::remove_stale_temporaries(path_.parent_path(), names);
}

void FileStore::save() {
    remove_stale_copies();
    // Nothing left: no file.
    if (stored_.empty()) {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
        if (ec) std::fprintf(stderr, "cant write %s: %s\n", path_.c_str(), ec.message().c_str());
        return;
    }
    // One line per key, in ascending byte order (the map's order).
    std::vector<std::string> lines;
    std::size_t total = 0;
    for (const auto& [key, stored] : stored_) {
        lines.push_back(text::toml_quoted(key) + " = " + text::toml_quoted(stored) + "\n");
        total += lines.back().size();
    }
    std::string text;
    text.reserve(total);  // one buffer, so no copy is left behind by growing
    for (auto& line : lines) {
        text += line;
        // Each line held a stored form, so it is wiped once it has been copied into the single
        // buffer.
        wipe_string(line);
    }
    auto written = write_file_with_dirs(path_, text);
    // The text is wiped whether or not the write succeeded.
    wipe_string(text);
    if (!written) std::fprintf(stderr, "cant write %s: %s\n", path_.c_str(), written.error().c_str());
}

}  // namespace quill::shell
