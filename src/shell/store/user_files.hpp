#pragma once
// The small files kept in the per-user folder between runs: the common writer, and the
// remembered login in "setup.toml".

#include <array>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quill::shell {

// Replaces the file with `bytes` whole, as platform::write_private_file does: the missing
// folders made private to the user, a new file private to the user, an existing one's mode
// kept (less write for others), and a kill at any moment leaving the old file or the new one.
// The error is the system's description.
std::expected<void, std::string> write_file_with_dirs(const std::filesystem::path& path, std::string_view bytes);

// The most a per-user file may hold to be read. None that this program writes comes near it: a
// remembered login or a window size takes a few hundred bytes, a remembered password about a
// hundred. A larger file is damaged or not ours; refusing it also keeps the size a sparse file
// claims from being allocated.
inline constexpr std::size_t per_user_file_limit = std::size_t{1} << 20;

// The whole file as text; nothing when it cannot be read, is not a regular file, is not the
// user's alone (platform::open_private_file) or holds more than `per_user_file_limit` bytes.
std::optional<std::string> read_file_text(const std::filesystem::path& path);

// The remembered login.
struct SavedSetup {
    std::string server;
    std::string username;
    std::optional<std::string> kiosk_pin;  // a kiosk PIN text (salt "$" hash), never the PIN
    bool login_shell = false;
    bool remember_server = true;
    bool remember_username = true;

    bool operator==(const SavedSetup&) const = default;
};

// The files of the per-user folder: the remembered login, the remembered passwords, the known
// servers and the window's size.
inline constexpr std::string_view setup_file_name = "setup.toml";
inline constexpr std::string_view credentials_file_name = "credentials";
inline constexpr std::string_view known_hosts_file_name = "known_hosts";
inline constexpr std::string_view window_size_file_name = "window.toml";
inline constexpr std::array<std::string_view, 4> per_user_file_names = {setup_file_name, credentials_file_name,
                                                                        known_hosts_file_name, window_size_file_name};

// Removes what writes cut short (a kill, a crash) left of the per-user files in `dir`, and of
// the key file `key_file` in its folder: temporary files whose writer no longer runs. Another
// running copy's are left.
void remove_stale_copies(const std::optional<std::filesystem::path>& dir,
                         const std::optional<std::filesystem::path>& key_file);

// `dir`/"setup.toml"; any problem gives nothing, without a message.
std::optional<SavedSetup> read_setup(const std::filesystem::path& dir);

// The TOML text of `setup`, keys in their fixed order, `kiosk_pin` only when present.
std::string setup_text(const SavedSetup& setup);

// Writes `dir`/"setup.toml"; failures are ignored.
void write_setup(const std::filesystem::path& dir, const SavedSetup& setup);

// Removes `dir`/"setup.toml" when it is there; failures are ignored.
void remove_setup(const std::filesystem::path& dir);

}  // namespace quill::shell
