#include <algorithm>
#include <chrono>

#include "session/server_address.hpp"
#include "session/ssh/ssh_session.hpp"
#include "shell/app/connect.hpp"
#include "shell/store/kiosk_pin.hpp"
#include "shell/app/shell_controller.hpp"

namespace quill::shell {

namespace {

std::string trimmed(std::string_view text) { return std::string(session::trim_unicode_space(text)); }

// A configured count of seconds as a time limit. Counts too large for a clock reading plus the
// limit (about a century and up) are held at a century: no session waits that long anyway.
std::chrono::milliseconds seconds_limit(std::uint64_t secs) {
    constexpr std::uint64_t century = 100ull * 365 * 24 * 60 * 60;
    return std::chrono::seconds(static_cast<std::int64_t>(std::min(secs, century)));
}

// An empty error text counts as no message.
std::optional<std::string> message_of(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

std::string credential_key(std::string_view username, std::string_view host, std::uint16_t port) {
    std::string key(username);
    key += '@';
    key += host;
    key += ':';
    key += std::to_string(port);
    return key;
}

std::string typed_server(const ShellController& controller) { return trimmed(controller.form.server); }

std::string form_server(const ShellController& controller) {
    const std::string* fixed = controller.fixed_server();
    return fixed ? *fixed : typed_server(controller);
}

std::string connecting_server(const ShellController& controller, bool from_form) {
    return from_form ? form_server(controller) : controller.server_text();
}

void ShellController::connect() {
    // The fixed server is used as configured; typed texts are trimmed.
    const std::string server = form_server(*this);
    const std::string username = trimmed(form.username);
    if (auto refused = form_refusal(server, username)) {
        form.login_error = std::move(*refused);
        state = state::LoginScreen{};
        return;
    }

    // The parameters, with a copy of the typed password: the form keeps its own until the
    // login is saved or the form returns.
    auto params = build_ssh_params(server, username, platform::Secret(form.password), form.login_shell);
    if (!params) {
        form.login_error = std::move(params.error());
        state = state::LoginScreen{};
        return;
    }

    // The old session, if any, goes when the new handle takes its place.
    form.login_error.reset();
    current_session = session::ssh::spawn_ssh_session(runtime_, std::move(*params), wake);
    state = state::Connecting{};
}

std::optional<std::string> ShellController::form_refusal(std::string_view server, std::string_view username) const {
    const auto& text = settings.text;
    if (server.empty()) return text.missing_server;
    if (username.empty()) return text.missing_username;
    if (kiosk && !saved && !form.kiosk_pin.empty() && !valid_kiosk_pin(form.kiosk_pin.view())) return text.bad_pin;
    return std::nullopt;
}

std::expected<session::ssh::SshParams, std::string> ShellController::build_ssh_params(std::string_view server,
                                                                                      std::string_view username,
                                                                                      platform::Secret password,
                                                                                      bool login_shell) {
    // The password is wiped when it goes out of scope on the error paths.
    if (!settings.ssh) return std::unexpected(std::string("not an ssh app"));
    const auto& ssh = *settings.ssh;
    auto address = session::parse_server(server, default_port());
    if (!address) return std::unexpected(std::move(address.error()));

    session::ssh::SshParams params;
    params.host = std::move(address->host);
    params.port = address->port;
    params.username = std::string(username);
    params.password = std::move(password);
    params.term = settings.terminal.term;
    params.host_keys = ssh.host_keys;
    // The login-shell toggle, when offered and on, drops the configured command.
    if (!(login_shell && ssh.shell_toggle)) params.command = ssh.command;
    if (data_dir) params.known_hosts = *data_dir / known_hosts_file_name;
    params.connect_timeout = seconds_limit(ssh.connect_timeout_secs);
    params.keepalive = seconds_limit(ssh.keepalive_secs);
    params.keepalive_max = ssh.keepalive_max;
    params.cols = static_cast<std::uint16_t>(screen.cols);
    params.rows = static_cast<std::uint16_t>(screen.rows);
    params.accept_new_host_keys = ssh.accept_new_host_keys;
    return params;
}

std::string ShellController::remembered_server() const {
    const std::string* fixed = fixed_server();
    return fixed ? *fixed : trimmed(saved->server);
}

void ShellController::reconnect(ScreenState next) {
    // The old session ends first, also when this login cannot start.
    current_session.reset();
    if (!saved || !can_auto_login()) return back_to_login(std::nullopt);
    const std::string server = remembered_server();
    auto address = session::parse_server(server, default_port());
    if (!address) return back_to_login(message_of(std::move(address.error())));
    // The password of this run's login, else the stored one.
    std::optional<platform::Secret> password;
    if (remembered_password) {
        password.emplace(*remembered_password);
    } else {
        password = store->get(credential_key(saved->username, address->host, address->port));
    }
    if (!password) return back_to_login(std::nullopt);
    auto params = build_ssh_params(server, saved->username, std::move(*password), saved->login_shell);
    if (!params) return back_to_login(message_of(std::move(params.error())));
    current_session = session::ssh::spawn_ssh_session(runtime_, std::move(*params), wake);
    state = std::move(next);
}

void ShellController::save_login() {
    // The server as the password is filed under, and as it is remembered.
    const std::string* fixed = fixed_server();
    const std::string typed = typed_server(*this);
    const std::string key_server = fixed ? *fixed : typed;
    const std::string record_server = fixed ? std::string() : typed;
    const std::string username = trimmed(form.username);

    // A new kiosk PIN is only taken when no login is remembered yet.
    std::optional<std::string> pin_text;
    if (kiosk && !saved && !form.kiosk_pin.empty()) {
        pin_text = make_kiosk_pin_text(form.kiosk_pin.view());
    } else if (saved) {
        pin_text = saved->kiosk_pin;
    }

    // The password leaves the form.
    platform::Secret password = std::move(form.password);
    form.password = platform::Secret{};
    file_password(key_server, username, password);

    // The old remembered password is wiped as it is replaced, and so is the typed PIN.
    remembered_password = std::move(password);
    form.kiosk_pin.clear();

    // On disk only what the user chose to remember.
    SavedSetup setup{record_server, username, pin_text, form.login_shell, form.remember_server, form.remember_username};
    if (data_dir) {
        SavedSetup on_disk = setup;
        if (!form.remember_server) on_disk.server.clear();
        if (!form.remember_username) on_disk.username.clear();
        write_setup(*data_dir, on_disk);
    }

    // In memory the whole login, so resume and reinitialize work for the rest of the run.
    saved = std::move(setup);
}

void ShellController::file_password(std::string_view server, std::string_view username,
                                    const platform::Secret& password) {
    // Stored only when both the server and the user name are remembered.
    auto address = session::parse_server(server, default_port());
    if (!address) return;
    const std::string key = credential_key(username, address->host, address->port);
    if ((fixed_server() || form.remember_server) && form.remember_username) {
        store->set(key, platform::Secret(password));
    } else {
        store->remove(key);
    }
}

void ShellController::forget_password() {
    remembered_password.reset();
    if (!saved) return;
    if (auto address = session::parse_server(remembered_server(), default_port())) {
        store->remove(credential_key(saved->username, address->host, address->port));
    }
}

void ShellController::perform_logout() {
    // The session ends as its handle goes.
    current_session.reset();
    // The remembered password goes too.
    forget_password();
    // So does the remembered setup, unless the configuration keeps it.
    const bool keeps_setup = settings.ssh && settings.ssh->logout_keeps_setup;
    if (!keeps_setup) {
        saved.reset();
        if (data_dir) remove_setup(*data_dir);
    }
    // A fresh form; the old one's password and PIN are wiped as it is released.
    reset_login_form();
    install_fresh_screen();
    // Back to the login form, without a message.
    back_to_login(std::nullopt);
}

}  // namespace quill::shell
