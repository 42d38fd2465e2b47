#pragma once
// Config: the application's whole configuration, read from the TOML text baked into the
// executable. Every record is strict (unknown keys, wrong kinds and out-of-range numbers are
// refused) and every key but a few has a default, held here as the member's initial value.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/load_error.hpp"
#include "config/text.hpp"

namespace quill::config {

// Word-valued settings, each held in one byte numbered in the order of its words.
enum class SshExitAction : std::uint8_t { Close, Reinitialize, Login };
enum class CredentialsMode : std::uint8_t { Memory, Unsafe };
enum class LocalExitAction : std::uint8_t { Close, Restart };
enum class MenuTrigger : std::uint8_t { RightClick, ShiftRightClick };
enum class KeyboardMode : std::uint8_t { Shrink, Overlay };

// The framework's own executable name; an app that keeps it gets a start-up warning.
std::string default_app_binary();

struct App {
    std::string name;
    std::string id;
    std::string binary = default_app_binary();
    std::optional<std::string> version;
    std::string description;
    std::optional<std::string> icon;
};

struct Terminal {
    float font_size = 14.0f;
    std::optional<std::uint16_t> cols;
    std::optional<std::uint16_t> rows;
    std::string foreground = "#cccccc";
    std::string background = "#181818";
    std::string term = "xterm-256color";

    static Terminal default_value() { return {}; }
};

struct Local {
    std::string program;
    std::vector<std::string> args;
    LocalExitAction on_exit = LocalExitAction::Close;
    std::vector<std::string> depends;
};

// The login-shell checkbox of the login form.
struct ShellToggle {
    std::string label;
    bool default_ = true;  // the checkbox's state without a remembered login (key `default`)
};

struct Ssh {
    std::optional<std::string> server;
    std::uint16_t port = 22;
    std::optional<std::string> command;
    std::optional<ShellToggle> shell_toggle;
    std::vector<std::string> host_keys;
    bool accept_new_host_keys = false;
    bool changed_key_accept = true;
    std::uint64_t changed_key_accept_after_secs = 0;
    bool retry_button = true;
    bool logout_button = true;
    bool logout_keeps_setup = false;
    std::uint64_t connect_timeout_secs = 10;
    std::uint64_t keepalive_secs = 5;
    std::size_t keepalive_max = 3;
    std::uint64_t resume_every_secs = 3;
    std::uint64_t reinit_after_secs = 5;
    SshExitAction on_exit = SshExitAction::Close;
    CredentialsMode credentials = CredentialsMode::Memory;
    bool unsafe_warning = true;
};

struct Login {
    std::string logo;
    std::optional<std::string> logo_file;
    std::optional<std::string> logo_color;
    std::string title;
    bool remember_server_checkbox = true;
    bool remember_username_checkbox = true;
};

struct Menu {
    MenuTrigger open_on = MenuTrigger::RightClick;
};

// The rows of the on-screen keyboard's two layers when the configuration gives none.
const std::vector<std::string>& default_keyboard_rows();
const std::vector<std::string>& default_keyboard_shift_rows();

struct Kiosk {
    bool enabled = false;
    bool fullscreen = true;
    KeyboardMode keyboard_mode = KeyboardMode::Shrink;
    std::vector<std::string> keyboard = default_keyboard_rows();
    std::vector<std::string> keyboard_shift = default_keyboard_shift_rows();

    static Kiosk default_value() { return {}; }
};

struct Packaging {
    std::optional<std::string> maintainer;
    std::optional<std::string> license;
    std::optional<std::string> homepage;
    std::optional<std::string> long_description;
    std::optional<std::string> android_package;
};

struct Config {
    App app;
    Terminal terminal;
    std::optional<Local> local;
    std::optional<Ssh> ssh;
    Login login;
    Menu menu;
    Kiosk kiosk;
    Text text;
    Packaging packaging;
};

// Reads a configuration text. The error carries the message, the key path, the failing value's
// byte range and the text itself.
std::expected<Config, LoadError> load_config(std::string_view text);

// Reads the baked configuration. A faulty one cannot be used at all: the program writes
// "baked config broken, clean and rebuild: " and the diagnostic to standard error and exits
// with `cannot_start_status`.
Config load_baked_config();

}  // namespace quill::config
