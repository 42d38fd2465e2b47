#pragma once
// The reader of each configuration record and enumeration, one TOML value in, the record or the
// reading error out. load_config calls read_config on the document; each record reader calls the
// readers of its record-valued keys.

#include <expected>
#include <string_view>

#include "config/config.hpp"
#include "config/record_reader.hpp"

namespace quill::config {

std::expected<Config, LoadError> read_config(detail::Reader& r, const toml::node& n);
std::expected<App, LoadError> read_app(detail::Reader& r, const toml::node& n);
std::expected<Terminal, LoadError> read_terminal(detail::Reader& r, const toml::node& n);
std::expected<Local, LoadError> read_local(detail::Reader& r, const toml::node& n);
std::expected<Ssh, LoadError> read_ssh(detail::Reader& r, const toml::node& n);
std::expected<ShellToggle, LoadError> read_shell_toggle(detail::Reader& r, const toml::node& n);
std::expected<Login, LoadError> read_login(detail::Reader& r, const toml::node& n);
std::expected<Menu, LoadError> read_menu(detail::Reader& r, const toml::node& n);
std::expected<Kiosk, LoadError> read_kiosk(detail::Reader& r, const toml::node& n);
std::expected<Text, LoadError> read_text(detail::Reader& r, const toml::node& n);
std::expected<Packaging, LoadError> read_packaging(detail::Reader& r, const toml::node& n);

std::expected<SshExitAction, LoadError> read_ssh_exit_action(detail::Reader& r, const toml::node& n);
std::expected<CredentialsMode, LoadError> read_credentials_mode(detail::Reader& r, const toml::node& n);
std::expected<LocalExitAction, LoadError> read_local_exit_action(detail::Reader& r, const toml::node& n);
std::expected<MenuTrigger, LoadError> read_menu_trigger(detail::Reader& r, const toml::node& n);
std::expected<KeyboardMode, LoadError> read_keyboard_mode(detail::Reader& r, const toml::node& n);

// Word tests: one word to its enumeration value, or the unlisted-word error.
std::expected<SshExitAction, LoadError> visit_ssh_exit_action(detail::Reader& r, std::string_view word);
std::expected<CredentialsMode, LoadError> visit_credentials_mode(detail::Reader& r, std::string_view word);
std::expected<LocalExitAction, LoadError> visit_local_exit_action(detail::Reader& r, std::string_view word);
std::expected<MenuTrigger, LoadError> visit_menu_trigger(detail::Reader& r, std::string_view word);
std::expected<KeyboardMode, LoadError> visit_keyboard_mode(detail::Reader& r, std::string_view word);

}  // namespace quill::config
