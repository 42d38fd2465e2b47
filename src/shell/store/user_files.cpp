#include "shell/store/user_files.hpp"

#include <system_error>

#include <toml++/toml.h>

#include "config/parse_toml.hpp"
#include "text/quoted.hpp"
#include "platform/private_files.hpp"
#include "platform/regular_file.hpp"

namespace quill::shell {

namespace {

// The value of `key` when it is absent or of type T; nothing when it has another type.
template <typename T> std::optional<T> value_or(const toml::table& table, std::string_view key, T fallback) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return fallback;
    if (const auto* v = node->as<T>()) return v->get();
    return std::nullopt;
}

std::string bool_text(bool value) { return value ? "true" : "false"; }

}  // namespace

std::expected<void, std::string> write_file_with_dirs(const std::filesystem::path& path, std::string_view bytes) {
    return platform::write_private_file(path, bytes);
}

std::optional<std::string> read_file_text(const std::filesystem::path& path) {
    // One buffer of the file's size, never waiting on a pipe or device at the path, and only
    // from a file that no other user could have written.
    auto text = platform::read_private_file(path, per_user_file_limit);
    if (!text) return std::nullopt;
    return std::move(*text);
}

std::optional<SavedSetup> read_setup(const std::filesystem::path& dir) {
    auto text = read_file_text(dir / setup_file_name);
    if (!text) return std::nullopt;
    // The document; a key given twice is a TOML error too.
    const auto parsed = config::parse_toml(*text);
    if (!parsed) return std::nullopt;
    const toml::table& table = *parsed;
    // The six keys with their defaults; one of another type spoils the whole login.
    auto server = value_or<std::string>(table, "server", "");
    auto username = value_or<std::string>(table, "username", "");
    auto login_shell = value_or(table, "login_shell", false);
    auto remember_server = value_or(table, "remember_server", true);
    auto remember_username = value_or(table, "remember_username", true);
    if (!server || !username || !login_shell || !remember_server || !remember_username) return std::nullopt;
    SavedSetup setup{std::move(*server), std::move(*username), std::nullopt,
                     *login_shell,       *remember_server,     *remember_username};
    if (const toml::node* pin = table.get("kiosk_pin")) {
        const auto* v = pin->as_string();
        if (v == nullptr) return std::nullopt;
        setup.kiosk_pin = v->get();
    }
    return setup;
}

std::string setup_text(const SavedSetup& setup) {
    std::string out;
    out += "server = " + text::toml_quoted(setup.server) + "\n";
    out += "username = " + text::toml_quoted(setup.username) + "\n";
    out += "login_shell = " + bool_text(setup.login_shell) + "\n";
    out += "remember_server = " + bool_text(setup.remember_server) + "\n";
    out += "remember_username = " + bool_text(setup.remember_username) + "\n";
    if (setup.kiosk_pin) out += "kiosk_pin = " + text::toml_quoted(*setup.kiosk_pin) + "\n";
    return out;
}

void write_setup(const std::filesystem::path& dir, const SavedSetup& setup) {
    (void)write_file_with_dirs(dir / setup_file_name, setup_text(setup));
}

void remove_stale_copies(const std::optional<std::filesystem::path>& dir,
                         const std::optional<std::filesystem::path>& key_file) {
    if (dir) (void)platform::remove_stale_temporaries(*dir, per_user_file_names);
    if (key_file) {
        const std::string name = key_file->filename().string();
        const std::string_view names[] = {name};
        (void)platform::remove_stale_temporaries(key_file->parent_path(), names);
    }
}

void remove_setup(const std::filesystem::path& dir) {
    std::error_code ignored;
    std::filesystem::remove(dir / setup_file_name, ignored);
}

}  // namespace quill::shell
