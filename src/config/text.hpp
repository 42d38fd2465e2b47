#pragma once
// Text: every user-visible label, caption and message of the interface, so the whole interface
// can be reworded by configuration. Ten of them are templates with named placeholders in braces,
// filled at display time by fill_template.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quill::config {

struct Text {
    std::string server = "Server";
    std::string username = "Username";
    std::string password = "Password";
    std::string kiosk_pin = "Kiosk PIN (optional)";
    std::string connect = "Connect";
    std::string connecting = "Connecting to {server}...";
    std::string missing_server = "Enter a server";
    std::string missing_username = "Enter a username";
    std::string bad_pin = "The PIN has to be 4 to 16 digits";
    std::string unreachable = "Can't reach {server}: {error}";
    std::string auth_failed = "Wrong username or password";
    std::string failed = "Connection failed: {error}";
    std::string host_key_title = "New server";
    std::string host_key_body =
        "This is the first time connecting to {server}.\n"
        "Make sure its key fingerprint is:\n"
        "\n"
        "{fingerprint}";
    std::string trust = "Trust";
    std::string cancel = "Cancel";
    std::string host_key_declined = "Server not trusted";
    std::string key_changed_title = "WARNING: THE SERVER'S IDENTITY HAS CHANGED";
    std::string key_changed_body =
        "{server} identified itself with a different key than last time.\n"
        "Someone could be listening in on this connection (a man in the middle attack),\n"
        "or the server was reinstalled. Don't continue unless you know which one it is.\n"
        "\n"
        "Known key: {old}\n"
        "New key:   {new}";
    std::string key_mismatch_body =
        "{server} identified itself with a key this app doesn't trust.\n"
        "Someone could be listening in on this connection (a man in the middle attack).\n"
        "\n"
        "Key: {new}";
    std::string accept_key = "Accept new key";
    std::string accept_key_in = "Accepting the new key in {secs}s";
    std::string pin_to_accept = "Enter PIN to accept the new key";
    std::string interrupted_title = "Connection Interrupted...";
    std::string interrupted_body = "Trying to resume connection";
    std::string lost_title = "Connection Lost...";
    std::string lost_body = "Reinitializing in {secs}s";
    std::string retry_now = "Retry now";
    std::string start_failed = "Couldn't start {program}: {error}";
    std::string program_missing =
        "Couldn't find {program}.\n"
        "It has to be installed for this app to work.";
    std::string retry = "Retry";
    std::string exit = "Exit";
    std::string menu_restart = "Restart";
    std::string menu_reinitialize = "Reinitialize";
    std::string menu_logout = "Logout";
    std::string menu_exit = "Exit";
    std::string logout_title = "Logout?";
    std::string logout_body = "This forgets the server and login, you'll have to set it up again.";
    std::string logout_keeps_setup_body = "This forgets the password, you'll have to log in again.";
    std::string logout_confirm = "Logout";
    std::string pin_title = "Enter PIN";
    std::string pin_wrong = "Wrong PIN";
    std::string ok = "OK";
    std::string kiosk_menu = "Menu";
    std::string kiosk_keyboard = "Keyboard";
    std::string unsafe_credentials = "Passwords are saved unprotected on this device (development build)";
    std::string remember_server = "Remember server";
    std::string remember_username = "Remember username";

    // A fresh record holding the 48 built-in texts.
    static Text default_value() { return {}; }
};

// Replaces, pair by pair in the order given, every "{name}" in the template by the value.
// Values put in by one pair are not scanned again by that pair, but later pairs see them.
std::string fill_template(std::string_view templ,
                          const std::vector<std::pair<std::string_view, std::string_view>>& pairs);

}  // namespace quill::config
