// The key lists of every configuration record, and the load of a whole configuration text.

#include "config/config.hpp"

#include <algorithm>

#include "config/parse_toml.hpp"
#include "config/readers.hpp"
#include "config/record_reader.hpp"

namespace quill::config {

std::string default_app_binary() { return "quillbox"; }

// The rows follow the keyboard row grammar: braced names are special keys, and other
// blank-separated text types itself ("\\" is a single backslash key). The vector is built once, on
// the first call, and every caller gets a reference to that same vector.
const std::vector<std::string>& default_keyboard_rows() {
    static const std::vector<std::string> rows = {
        "{esc} 1 2 3 4 5 6 7 8 9 0 - = {bksp}", "{tab} q w e r t y u i o p [ ] \\",
        "{ctrl} a s d f g h j k l ; ' {enter}", "{shift} z x c v b n m , . / {up} {del}",
        "` {space} {left} {down} {right}",
    };
    return rows;
}

// Keeps the key positions of the plain layer with the shifted characters, and puts paging and
// home/end keys where the plain layer has arrows.
const std::vector<std::string>& default_keyboard_shift_rows() {
    static const std::vector<std::string> rows = {
        "{esc} ! @ # $ % ^ & * ( ) _ + {bksp}",  "{tab} Q W E R T Y U I O P { } |",
        "{ctrl} A S D F G H J K L : \" {enter}", "{shift} Z X C V B N M < > ? {pgup} {del}",
        "~ {space} {home} {pgdn} {end}",
    };
    return rows;
}

namespace detail {

using enum Need;

// read_value casts the matched word's index straight to the enumeration, so each array must list
// its words in the order of the enumerators' values; "reinitialize" becomes value 1.
template <> struct EnumTraits<SshExitAction> {
    static constexpr std::array<std::string_view, 3> words = {"close", "reinitialize", "login"};
};
template <> struct EnumTraits<CredentialsMode> {
    static constexpr std::array<std::string_view, 2> words = {"memory", "unsafe"};
};
template <> struct EnumTraits<LocalExitAction> {
    static constexpr std::array<std::string_view, 2> words = {"close", "restart"};
};
template <> struct EnumTraits<MenuTrigger> {
    static constexpr std::array<std::string_view, 2> words = {"right_click", "shift_right_click"};
};
template <> struct EnumTraits<KeyboardMode> {
    static constexpr std::array<std::string_view, 2> words = {"shrink", "overlay"};
};

// The order of the v calls is the key order. It gives the positions of the array form and the
// order of the "expected one of" lists. Keys marked Required must be present; every other member
// keeps its initial value when its key is absent.
template <> struct RecordTraits<App> {
    static constexpr std::string_view name = "struct App";
    template <class V> static void fields(App& r, V&& v) {
        v("name", r.name, Required);
        v("id", r.id, Required);
        v("binary", r.binary);
        v("version", r.version);
        v("description", r.description);
        v("icon", r.icon);
    }
};

// No key here is required, so an empty table or an empty array yields all defaults.
template <> struct RecordTraits<Terminal> {
    static constexpr std::string_view name = "struct Terminal";
    template <class V> static void fields(Terminal& r, V&& v) {
        v("font_size", r.font_size);
        v("cols", r.cols);
        v("rows", r.rows);
        v("foreground", r.foreground);
        v("background", r.background);
        v("term", r.term);
    }
};

template <> struct RecordTraits<Local> {
    static constexpr std::string_view name = "struct Local";
    template <class V> static void fields(Local& r, V&& v) {
        // Because program is required, an empty array here fails with "invalid length 0, expected
        // struct Local with 4 elements".
        v("program", r.program, Required);
        v("args", r.args);
        v("on_exit", r.on_exit);
        v("depends", r.depends);
    }
};

template <> struct RecordTraits<ShellToggle> {
    static constexpr std::string_view name = "struct ShellToggle";
    template <class V> static void fields(ShellToggle& r, V&& v) {
        v("label", r.label, Required);
        // The key is "default", but the member carries a trailing underscore because default is a
        // C++ keyword.
        v("default", r.default_);
    }
};

template <> struct RecordTraits<Ssh> {
    static constexpr std::string_view name = "struct Ssh";
    template <class V> static void fields(Ssh& r, V&& v) {
        v("server", r.server);
        v("port", r.port);
        v("command", r.command);
        v("shell_toggle", r.shell_toggle);
        v("host_keys", r.host_keys);
        v("accept_new_host_keys", r.accept_new_host_keys);
        v("changed_key_accept", r.changed_key_accept);
        v("changed_key_accept_after_secs", r.changed_key_accept_after_secs);
        v("retry_button", r.retry_button);
        v("logout_button", r.logout_button);
        v("logout_keeps_setup", r.logout_keeps_setup);
        v("connect_timeout_secs", r.connect_timeout_secs);
        v("keepalive_secs", r.keepalive_secs);
        // Read through as_usize so that messages say "usize". For example, -1 gives "invalid
        // value: integer `-1`, expected usize".
        v("keepalive_max", as_usize(r.keepalive_max));
        v("resume_every_secs", r.resume_every_secs);
        v("reinit_after_secs", r.reinit_after_secs);
        v("on_exit", r.on_exit);
        v("credentials", r.credentials);
        v("unsafe_warning", r.unsafe_warning);
    }
};

template <> struct RecordTraits<Login> {
    static constexpr std::string_view name = "struct Login";
    template <class V> static void fields(Login& r, V&& v) {
        v("logo", r.logo);
        v("logo_file", r.logo_file);
        v("logo_color", r.logo_color);
        v("title", r.title);
        v("remember_server_checkbox", r.remember_server_checkbox);
        v("remember_username_checkbox", r.remember_username_checkbox);
    }
};

template <> struct RecordTraits<Menu> {
    static constexpr std::string_view name = "struct Menu";
    template <class V> static void fields(Menu& r, V&& v) { v("open_on", r.open_on); }
};

template <> struct RecordTraits<Kiosk> {
    static constexpr std::string_view name = "struct Kiosk";
    template <class V> static void fields(Kiosk& r, V&& v) {
        v("enabled", r.enabled);
        v("fullscreen", r.fullscreen);
        v("keyboard_mode", r.keyboard_mode);
        v("keyboard", r.keyboard);
        v("keyboard_shift", r.keyboard_shift);
    }
};

template <> struct RecordTraits<Packaging> {
    static constexpr std::string_view name = "struct Packaging";
    template <class V> static void fields(Packaging& r, V&& v) {
        v("maintainer", r.maintainer);
        v("license", r.license);
        v("homepage", r.homepage);
        v("long_description", r.long_description);
        v("android_package", r.android_package);
    }
};

// Every key is optional. An unknown key's error lists all 48 names through one_of.
template <> struct RecordTraits<Text> {
    static constexpr std::string_view name = "struct Text";
    template <class V> static void fields(Text& r, V&& v) {
        v("server", r.server);
        v("username", r.username);
        v("password", r.password);
        v("kiosk_pin", r.kiosk_pin);
        v("connect", r.connect);
        v("connecting", r.connecting);
        v("missing_server", r.missing_server);
        v("missing_username", r.missing_username);
        v("bad_pin", r.bad_pin);
        v("unreachable", r.unreachable);
        v("auth_failed", r.auth_failed);
        v("failed", r.failed);
        v("host_key_title", r.host_key_title);
        v("host_key_body", r.host_key_body);
        v("trust", r.trust);
        v("cancel", r.cancel);
        v("host_key_declined", r.host_key_declined);
        v("key_changed_title", r.key_changed_title);
        v("key_changed_body", r.key_changed_body);
        v("key_mismatch_body", r.key_mismatch_body);
        v("accept_key", r.accept_key);
        v("accept_key_in", r.accept_key_in);
        v("pin_to_accept", r.pin_to_accept);
        v("interrupted_title", r.interrupted_title);
        v("interrupted_body", r.interrupted_body);
        v("lost_title", r.lost_title);
        v("lost_body", r.lost_body);
        v("retry_now", r.retry_now);
        v("start_failed", r.start_failed);
        v("program_missing", r.program_missing);
        v("retry", r.retry);
        v("exit", r.exit);
        v("menu_restart", r.menu_restart);
        v("menu_reinitialize", r.menu_reinitialize);
        v("menu_logout", r.menu_logout);
        v("menu_exit", r.menu_exit);
        v("logout_title", r.logout_title);
        v("logout_body", r.logout_body);
        v("logout_keeps_setup_body", r.logout_keeps_setup_body);
        v("logout_confirm", r.logout_confirm);
        v("pin_title", r.pin_title);
        v("pin_wrong", r.pin_wrong);
        v("ok", r.ok);
        v("kiosk_menu", r.kiosk_menu);
        v("kiosk_keyboard", r.kiosk_keyboard);
        v("unsafe_credentials", r.unsafe_credentials);
        v("remember_server", r.remember_server);
        v("remember_username", r.remember_username);
    }
};

// This is the root record, and only app is required. A text without it fails with "missing field
// `app`", and the caret falls at the start of the text.
template <> struct RecordTraits<Config> {
    static constexpr std::string_view name = "struct Config";
    template <class V> static void fields(Config& r, V&& v) {
        v("app", r.app, Required);
        v("terminal", r.terminal);
        v("local", r.local);
        v("ssh", r.ssh);
        v("login", r.login);
        v("menu", r.menu);
        v("kiosk", r.kiosk);
        v("text", r.text);
        v("packaging", r.packaging);
    }
};

// T is value-initialised, so members start at their defaults before any key overrides them. On a
// fault, the partly filled value is dropped.
template <class T> std::expected<T, LoadError> read_as(Reader& r, const toml::node& n) {
    T out{};
    if (auto fault = read_value(r, n, out)) return std::unexpected(std::move(*fault));
    return out;
}

}  // namespace detail

using detail::read_as;
using detail::Reader;

std::expected<Config, LoadError> read_config(Reader& r, const toml::node& n) { return read_as<Config>(r, n); }

// The Reader is built before parsing, so its line table also turns a parse error's position into a
// byte offset.
std::expected<Config, LoadError> load_config(std::string_view text) {
    Reader reader(text);
    // This starts as a value-initialised Config; both branches below overwrite it.
    std::expected<Config, LoadError> result;
    if (auto root = parse_toml(text)) {
        result = read_config(reader, *root);
    } else {
        // A parse error has no key path; only the toml++ description and its position are kept.
        LoadError error;
        error.message = std::string(root.error().description());
        error.begin = reader.offset(root.error().source().begin);
        // One byte, unless the text ended there.
        error.end = std::min(error.begin + 1, text.size());
        result = std::unexpected(std::move(error));
    }
    // The text is copied only on failure, so diagnostic() can quote the failing line; a successful
    // load makes no copy.
    if (!result) result.error().text = std::string(text);
    return result;
}

}  // namespace quill::config
