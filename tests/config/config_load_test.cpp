// The strict configuration reader: its messages, key order, positional form, enumerations,
// defaults, and the built-in Brindlow configuration.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "config/config.hpp"
#include "support/files.hpp"

using namespace quill::config;
using quill::test::read_text;

namespace {

// The smallest [app] table that loads; most cases append one section to it, so only that section
// can fail.
const std::string kApp = "[app]\nname = \"n\"\nid = \"i\"\n";

// Gives the load error's message, or "(loaded)" on success, so a test that expected a failure
// shows it loaded instead.
std::string fails(const std::string& text) {
    auto c = load_config(text);
    if (c) return "(loaded)";
    return c.error().message;
}

// The nineteen [ssh] keys in the order an unknown-key message lists them, which is not byte order;
// shared by every case that adds an unknown key to [ssh].
const std::string kSsh19 =
    "one of `server`, `port`, `command`, `shell_toggle`, `host_keys`, `accept_new_host_keys`, "
    "`changed_key_accept`, `changed_key_accept_after_secs`, `retry_button`, `logout_button`, "
    "`logout_keeps_setup`, `connect_timeout_secs`, `keepalive_secs`, `keepalive_max`, "
    "`resume_every_secs`, `reinit_after_secs`, `on_exit`, `credentials`, `unsafe_warning`";

// One failing text: a label for assertion output, the input, the expected message and the dotted
// key path, which is empty when the fault belongs to the whole document.
struct FailCase {
    const char* what;
    std::string text;
    std::string message;
    std::string path;
};

}  // namespace

// Each case checks three things of the error: its message, the key path it names, and that it
// carries the whole input text.
TEST(ConfigLoad, FaultsGiveTheirMessageAndKeyPath) {
    // The cases cover missing fields (the first one is reported, as "app without both names"
    // shows), type and range faults for u16, usize, u64, f32, booleans and sequences, unknown keys
    // with their expected lists, and positional arrays too short for their struct; array elements
    // appear in the path by index, as in ssh.host_keys[1].
    const std::vector<FailCase> cases = {
        {"empty text", "", "missing field `app`", ""},
        {"unknown section", kApp + "[nope]\n",
         "unknown field `nope`, expected one of `app`, `terminal`, `local`, `ssh`, `login`, `menu`, "
         "`kiosk`, `text`, `packaging`",
         "nope"},
        {"app without name", "[app]\nid = \"i\"\n", "missing field `name`", "app"},
        {"app without both names the first", "[app]\n", "missing field `name`", "app"},
        {"app without id", "[app]\nname = \"n\"\n", "missing field `id`", "app"},
        {"local without program", kApp + "[local]\n", "missing field `program`", "local"},
        {"port as string", kApp + "[ssh]\nport = \"22\"\n", "invalid type: string \"22\", expected u16", "ssh.port"},
        {"port as float", kApp + "[ssh]\nport = 22.0\n", "invalid type: floating point `22.0`, expected u16",
         "ssh.port"},
        {"port too big", kApp + "[ssh]\nport = 70000\n", "invalid value: integer `70000`, expected u16", "ssh.port"},
        {"port 65536", kApp + "[ssh]\nport = 65536\n", "invalid value: integer `65536`, expected u16", "ssh.port"},
        {"port negative", kApp + "[ssh]\nport = -1\n", "invalid value: integer `-1`, expected u16", "ssh.port"},
        {"keepalive_max negative", kApp + "[ssh]\nkeepalive_max = -1\n", "invalid value: integer `-1`, expected usize",
         "ssh.keepalive_max"},
        {"timer as float", kApp + "[ssh]\nconnect_timeout_secs = 1.5\n",
         "invalid type: floating point `1.5`, expected u64", "ssh.connect_timeout_secs"},
        {"switch as string", kApp + "[ssh]\nretry_button = \"yes\"\n",
         "invalid type: string \"yes\", expected a boolean", "ssh.retry_button"},
        {"host_keys not a list", kApp + "[ssh]\nhost_keys = \"SHA256:x\"\n",
         "invalid type: string \"SHA256:x\", expected a sequence", "ssh.host_keys"},
        {"host_keys element", kApp + "[ssh]\nhost_keys = [\"a\", 2]\n", "invalid type: integer `2`, expected a string",
         "ssh.host_keys[1]"},
        {"unknown ssh key", kApp + "[ssh]\nprot = 22\n", "unknown field `prot`, expected " + kSsh19, "ssh.prot"},
        {"section of the wrong kind", "ssh = 5\n" + kApp, "invalid type: integer `5`, expected struct Ssh", "ssh"},
        {"shell toggle of the wrong kind", kApp + "[ssh]\nshell_toggle = true\n",
         "invalid type: boolean `true`, expected struct ShellToggle", "ssh.shell_toggle"},
        {"shell toggle without label", kApp + "[ssh.shell_toggle]\ndefault = false\n", "missing field `label`",
         "ssh.shell_toggle"},
        {"shell toggle unknown key", kApp + "[ssh.shell_toggle]\nlabel = \"x\"\nlabels = 1\n",
         "unknown field `labels`, expected `label` or `default`", "ssh.shell_toggle.labels"},
        {"shell toggle empty array", kApp + "[ssh]\nshell_toggle = []\n",
         "invalid length 0, expected struct ShellToggle with 2 elements", "ssh.shell_toggle"},
        {"app array too short", "app = [\"n\"]\n", "invalid length 1, expected struct App with 6 elements", "app"},
        {"local array empty", "local = []\n" + kApp, "invalid length 0, expected struct Local with 4 elements",
         "local"},
        {"menu unknown key", kApp + "[menu]\nopen = \"right_click\"\n", "unknown field `open`, expected `open_on`",
         "menu.open"},
        {"cols as text", kApp + "[terminal]\ncols = \"80\"\n", "invalid type: string \"80\", expected u16",
         "terminal.cols"},
        {"rows negative", kApp + "[terminal]\nrows = -1\n", "invalid value: integer `-1`, expected u16",
         "terminal.rows"},
        {"font size as text", kApp + "[terminal]\nfont_size = \"big\"\n", "invalid type: string \"big\", expected f32",
         "terminal.font_size"},
        {"args element", kApp + "[local]\nprogram = \"sh\"\nargs = [\"-c\", {a = 1}]\n",
         "invalid type: map, expected a string", "local.args[1]"},
        {"keyboard element", kApp + "[kiosk]\nkeyboard = [[\"a\"]]\n", "invalid type: sequence, expected a string",
         "kiosk.keyboard[0]"},
        {"description not text", "[app]\nname = \"n\"\nid = \"i\"\ndescription = 5\n",
         "invalid type: integer `5`, expected a string", "app.description"},
        {"packaging unknown key", kApp + "[packaging]\nversion = \"1\"\n",
         "unknown field `version`, expected one of `maintainer`, `license`, `homepage`, `long_description`, "
         "`android_package`",
         "packaging.version"},
        {"text unknown key", kApp + "[text]\nhello = \"x\"\n",
         "unknown field `hello`, expected one of `server`, `username`, `password`, `kiosk_pin`, `connect`, "
         "`connecting`, `missing_server`, `missing_username`, `bad_pin`, `unreachable`, `auth_failed`, `failed`, "
         "`host_key_title`, `host_key_body`, `trust`, `cancel`, `host_key_declined`, `key_changed_title`, "
         "`key_changed_body`, `key_mismatch_body`, `accept_key`, `accept_key_in`, `pin_to_accept`, "
         "`interrupted_title`, `interrupted_body`, `lost_title`, `lost_body`, `retry_now`, `start_failed`, "
         "`program_missing`, `retry`, `exit`, `menu_restart`, `menu_reinitialize`, `menu_logout`, `menu_exit`, "
         "`logout_title`, `logout_body`, `logout_keeps_setup_body`, `logout_confirm`, `pin_title`, `pin_wrong`, "
         "`ok`, `kiosk_menu`, `kiosk_keyboard`, `unsafe_credentials`, `remember_server`, `remember_username`",
         "text.hello"},
        {"text value a number", kApp + "[text]\nconnect = 5\n", "invalid type: integer `5`, expected a string",
         "text.connect"},
        {"text value a table", kApp + "[text.connect]\na = 1\n", "invalid type: map, expected a string",
         "text.connect"},
        {"text positional element", "text = [\"a\", false]\n" + kApp,
         "invalid type: boolean `false`, expected a string", "text.username"},
    };
    // ASSERT stops the test at the first case that loads, before error() is read on a success.
    for (const auto& c : cases) {
        auto loaded = load_config(c.text);
        ASSERT_FALSE(loaded) << c.what;
        EXPECT_EQ(loaded.error().message, c.message) << c.what;
        EXPECT_EQ(loaded.error().path_text(), c.path) << c.what;
        // The error carries a copy of the input text as well.
        EXPECT_EQ(loaded.error().text, c.text) << c.what;
    }
}

// on_exit accepts a bare string, or a one-entry table whose value is an empty table or empty
// array; everything else fails at ssh.on_exit with the listed message.
TEST(ConfigLoad, EnumerationForms) {
    struct Case {
        std::string value;
        std::string message;  // empty: loads as `login`
    };
    // Variant names match exactly: case and surrounding spaces count, and a date or a list is
    // neither a string nor a table.
    const std::vector<Case> cases = {
        {"\"login\"", ""},
        {"{ login = {} }", ""},
        {"{ login = [] }", ""},
        {"\"Login\"", "unknown variant `Login`, expected one of `close`, `reinitialize`, `login`"},
        {"\" login\"", "unknown variant ` login`, expected one of `close`, `reinitialize`, `login`"},
        {"{ Login = {} }", "unknown variant `Login`, expected one of `close`, `reinitialize`, `login`"},
        {"{}", "wanted exactly 1 element, found 0 elements"},
        {"{ login = {}, close = {} }", "wanted exactly 1 element, more than 1 element"},
        {"{ login = { a = 1 } }", "expected empty table"},
        {"{ login = [1] }", "expected empty array"},
        {"{ login = 1 }", "expected table, found integer"},
        {"{ login = \"x\" }", "expected table, found string"},
        {"1", "wanted string or table"},
        {"true", "wanted string or table"},
        {"[\"login\"]", "wanted string or table"},
        {"1979-05-27", "wanted string or table"},
    };
    for (const auto& c : cases) {
        // Each value becomes ssh.on_exit after the minimal [app], so the path is the same for
        // every failing case.
        std::string text = kApp + "[ssh]\non_exit = " + c.value + "\n";
        auto loaded = load_config(text);
        if (c.message.empty()) {
            // gtest evaluates the streamed message only when the assertion fails, so error() is
            // read only after a failed load.
            ASSERT_TRUE(loaded) << c.value << ": " << loaded.error().message;
            EXPECT_EQ(loaded->ssh->on_exit, SshExitAction::Login) << c.value;
        } else {
            ASSERT_FALSE(loaded) << c.value;
            EXPECT_EQ(loaded.error().message, c.message) << c.value;
            EXPECT_EQ(loaded.error().path_text(), "ssh.on_exit") << c.value;
        }
    }
    // The other enumerations: each word and its byte value, and the two-word list form.
    auto with = [&](const std::string& s) { return load_config(kApp + s); };
    // reinitialize is stored as 1, matching its second place in the list close, reinitialize,
    // login.
    EXPECT_EQ(static_cast<int>(with("[ssh]\non_exit = \"reinitialize\"\n")->ssh->on_exit), 1);
    EXPECT_EQ(with("[ssh]\ncredentials = \"unsafe\"\n")->ssh->credentials, CredentialsMode::Unsafe);
    EXPECT_EQ(fails(kApp + "[ssh]\ncredentials = \"file\"\n"), "unknown variant `file`, expected `memory` or `unsafe`");
    // A boolean is neither of the two forms an enumeration takes, a string or a table.
    EXPECT_EQ(fails(kApp + "[ssh]\ncredentials = true\n"), "wanted string or table");
    EXPECT_EQ(with("[local]\nprogram = \"x\"\non_exit = \"restart\"\n")->local->on_exit, LocalExitAction::Restart);
    // Case matters here too: `Restart` fails while `restart` loads.
    EXPECT_EQ(fails(kApp + "[local]\nprogram = \"x\"\non_exit = \"Restart\"\n"),
              "unknown variant `Restart`, expected `close` or `restart`");
    EXPECT_EQ(with("[menu]\nopen_on = \"shift_right_click\"\n")->menu.open_on, MenuTrigger::ShiftRightClick);
    // A hyphen in place of the underscore fails; words are matched exactly.
    EXPECT_EQ(fails(kApp + "[menu]\nopen_on = \"right-click\"\n"),
              "unknown variant `right-click`, expected `right_click` or `shift_right_click`");
    EXPECT_EQ(with("[kiosk]\nkeyboard_mode = \"overlay\"\n")->kiosk.keyboard_mode, KeyboardMode::Overlay);
    EXPECT_EQ(fails(kApp + "[kiosk]\nkeyboard_mode = \"Overlay\"\n"),
              "unknown variant `Overlay`, expected `shrink` or `overlay`");
}

// Keys are checked in the byte order of their names, whatever order they are written in, and the
// first fault ends the load: [kiosk] is reported before [ssh], and in [app] the bad `id` before
// the missing `name`.
TEST(ConfigLoad, KeysAreVisitedInByteOrder) {
    // Two faults in one table: the key that sorts first by bytes is reported, wherever it stands.
    EXPECT_EQ(fails(kApp + "[ssh]\nzzz = 1\nport = \"22\"\n"), "invalid type: string \"22\", expected u16");
    // `aaa` sorts before `port`, so the unknown key is reported even though it is written second,
    // while `zzz` above loses to `port`.
    EXPECT_EQ(fails(kApp + "[ssh]\nport = \"22\"\naaa = 1\n"), "unknown field `aaa`, expected " + kSsh19);
    // Upper-case letters sort before lower-case ones.
    EXPECT_EQ(fails(kApp + "[ssh]\nport = \"22\"\nZ = 1\n"), "unknown field `Z`, expected " + kSsh19);
    // Sections too: `kiosk` before `ssh`.
    EXPECT_EQ(fails(kApp + "[ssh]\nport = -1\n[kiosk]\nenabled = 1\n"),
              "invalid type: integer `1`, expected a boolean");
    // A later fault in a section is never reached once an earlier one failed.
    EXPECT_EQ(fails("[app]\nid = 5\n"), "invalid type: integer `5`, expected a string");
}

// The array form fills fields by position: missing trailing elements keep their defaults, and
// elements past the last field are ignored even when they fit no field's type.
TEST(ConfigLoad, PositionalForm) {
    // Exact length, short with defaults, extra elements ignored.
    auto exact = load_config("app = [\"n\", \"i\", \"b\", \"v\", \"d\", \"ic\"]\n");
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->app.binary, "b");
    EXPECT_EQ(exact->app.version, "v");
    EXPECT_EQ(exact->app.icon, "ic");

    // Only name and id are required, so two elements make the shortest accepted app array.
    auto shortest = load_config("app = [\"n\", \"i\"]\n");
    ASSERT_TRUE(shortest);
    EXPECT_EQ(shortest->app.binary, "quillbox");
    EXPECT_FALSE(shortest->app.version);

    // 99 and {} stand past the six app fields and are never type-checked.
    auto extra = load_config("app = [\"n\", \"i\", \"b\", \"v\", \"d\", \"ic\", 99, {}]\n");
    ASSERT_TRUE(extra);

    // The second element, default, is absent here and defaults to true.
    auto toggle = load_config(kApp + "[ssh]\nshell_toggle = [\"Shell\"]\n");
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->ssh->shell_toggle->label, "Shell");
    EXPECT_TRUE(toggle->ssh->shell_toggle->default_);

    auto text = load_config("text = [\"A\", \"B\"]\n" + kApp);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text.server, "A");
    EXPECT_EQ(text->text.username, "B");
    EXPECT_EQ(text->text.password, "Password");

    // Fifty strings against the 48 text fields: the 48th, remember_username, takes t47 and the
    // rest are dropped. The loop leaves a trailing comma before ], which TOML arrays allow.
    std::string fifty = "text = [";
    for (int i = 0; i < 50; ++i) fifty += "\"t" + std::to_string(i) + "\", ";
    auto longer = load_config(fifty + "]\n" + kApp);
    ASSERT_TRUE(longer);
    EXPECT_EQ(longer->text.remember_username, "t47");

    // Positional ssh fills server, then port, while keepalive_max keeps its default of 3.
    auto ssh = load_config("ssh = [\"host\", 2222]\n" + kApp);
    ASSERT_TRUE(ssh);
    EXPECT_EQ(ssh->ssh->server, "host");
    EXPECT_EQ(ssh->ssh->port, 2222);
    EXPECT_EQ(ssh->ssh->keepalive_max, 3u);
}

// With only [app] given, every other field takes its default and the local and ssh sections stay
// absent.
TEST(ConfigLoad, MinimalConfigTakesEveryDefault) {
    auto c = load_config(kApp);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->app.name, "n");
    EXPECT_EQ(c->app.id, "i");
    EXPECT_EQ(c->app.binary, "quillbox");
    EXPECT_FALSE(c->app.version);
    EXPECT_EQ(c->app.description, "");
    EXPECT_FALSE(c->app.icon);

    EXPECT_EQ(c->terminal.font_size, 14.0f);
    // cols and rows stay unset rather than taking a number.
    EXPECT_FALSE(c->terminal.cols);
    EXPECT_FALSE(c->terminal.rows);
    EXPECT_EQ(c->terminal.foreground, "#cccccc");
    EXPECT_EQ(c->terminal.background, "#181818");
    EXPECT_EQ(c->terminal.term, "xterm-256color");

    // local and ssh are optional sections, absent unless written, unlike terminal, login, menu,
    // kiosk and packaging, which are read directly with their defaults.
    EXPECT_FALSE(c->local);
    EXPECT_FALSE(c->ssh);

    EXPECT_EQ(c->login.logo, "");
    EXPECT_FALSE(c->login.logo_file);
    EXPECT_FALSE(c->login.logo_color);
    EXPECT_EQ(c->login.title, "");
    EXPECT_TRUE(c->login.remember_server_checkbox);
    EXPECT_TRUE(c->login.remember_username_checkbox);

    EXPECT_EQ(c->menu.open_on, MenuTrigger::RightClick);

    EXPECT_FALSE(c->kiosk.enabled);
    EXPECT_TRUE(c->kiosk.fullscreen);
    EXPECT_EQ(c->kiosk.keyboard_mode, KeyboardMode::Shrink);
    EXPECT_EQ(c->kiosk.keyboard, default_keyboard_rows());
    EXPECT_EQ(c->kiosk.keyboard_shift, default_keyboard_shift_rows());

    EXPECT_FALSE(c->packaging.maintainer || c->packaging.license || c->packaging.homepage ||
                 c->packaging.long_description || c->packaging.android_package);

    // Sections written with no keys read as absent ones.
    auto empty_sections = load_config(kApp + "[terminal]\n[login]\n[menu]\n[kiosk]\n[text]\n[packaging]\n");
    // One list default and one string default show that empty headers change nothing.
    ASSERT_TRUE(empty_sections);
    EXPECT_EQ(empty_sections->kiosk.keyboard, default_keyboard_rows());
    EXPECT_EQ(empty_sections->text.connect, "Connect");
}

// [ssh] with no keys: the section exists and every field takes its default; server and command
// stay unset.
TEST(ConfigLoad, SshSectionDefaults) {
    auto c = load_config(kApp + "[ssh]\n");
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->ssh);
    const Ssh& s = *c->ssh;
    EXPECT_FALSE(s.server);
    EXPECT_EQ(s.port, 22);
    EXPECT_FALSE(s.command);
    EXPECT_FALSE(s.shell_toggle);
    EXPECT_TRUE(s.host_keys.empty());
    EXPECT_FALSE(s.accept_new_host_keys);
    EXPECT_TRUE(s.changed_key_accept);
    EXPECT_EQ(s.changed_key_accept_after_secs, 0u);
    EXPECT_TRUE(s.retry_button);
    EXPECT_TRUE(s.logout_button);
    EXPECT_FALSE(s.logout_keeps_setup);
    EXPECT_EQ(s.connect_timeout_secs, 10u);
    EXPECT_EQ(s.keepalive_secs, 5u);
    EXPECT_EQ(s.keepalive_max, 3u);
    EXPECT_EQ(s.resume_every_secs, 3u);
    EXPECT_EQ(s.reinit_after_secs, 5u);
    EXPECT_EQ(s.on_exit, SshExitAction::Close);
    EXPECT_EQ(s.credentials, CredentialsMode::Memory);
    EXPECT_TRUE(s.unsafe_warning);
}

// Values at their type limits load, and strings are stored without checking their meaning: a
// colour name, a blank title, an empty program, a host key that is no fingerprint and arbitrary
// keyboard row text all pass.
TEST(ConfigLoad, ValuesAtTheirLimitsAndUncheckedTexts) {
    // keepalive_secs is the largest signed 64-bit integer, the biggest TOML holds, and still fits
    // u64; font_size 16 is an integer accepted as f32.
    auto c = load_config(kApp +
                         "[terminal]\nfont_size = 16\ncols = 0\nforeground = \"red\"\n"
                         "[ssh]\nport = 65535\nserver = \"\"\nhost_keys = [\"not a fingerprint\"]\n"
                         "keepalive_secs = 9223372036854775807\n"
                         "[ssh.shell_toggle]\nlabel = \"L\"\n"
                         "[local]\nprogram = \"\"\n"
                         "[kiosk]\nkeyboard = []\nkeyboard_shift = [\"{nope} a\"]\n"
                         "[login]\nlogo_color = \"red\"\ntitle = \" \"\n");
    ASSERT_TRUE(c) << c.error().message;
    EXPECT_EQ(c->terminal.font_size, 16.0f);
    // cols = 0 is kept as a set value of 0, not treated as unset.
    EXPECT_EQ(c->terminal.cols, std::optional<std::uint16_t>(0));
    EXPECT_EQ(c->ssh->port, 65535);
    EXPECT_EQ(c->ssh->server, "");
    EXPECT_EQ(c->ssh->keepalive_secs, 9223372036854775807ull);
    EXPECT_TRUE(c->ssh->shell_toggle->default_);
    EXPECT_EQ(c->local->program, "");
    EXPECT_TRUE(c->local->args.empty());
    EXPECT_EQ(c->local->on_exit, LocalExitAction::Close);
    EXPECT_TRUE(c->kiosk.keyboard.empty());
    EXPECT_EQ(c->kiosk.keyboard_shift.size(), 1u);
    EXPECT_EQ(c->login.title, " ");
    // Port 0 is within u16 and loads.
    EXPECT_EQ(load_config(kApp + "[ssh]\nport = 0\n")->ssh->port, 0);
}

// A partial [text] keeps the default for every key it leaves out, compared against a
// default-constructed Text with the same two keys set.
TEST(ConfigLoad, TextSectionTakesDefaultsForMissingKeys) {
    auto c = load_config(kApp + "[text]\nconnect = \"Go\"\nhost_key_body = \"\"\"\nA\nB\"\"\"\n");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->text.connect, "Go");
    EXPECT_EQ(c->text.host_key_body, "A\nB");  // the line break after the opening quotes is dropped
    Text expected;
    expected.connect = "Go";
    expected.host_key_body = "A\nB";
    EXPECT_EQ(c->text.server, expected.server);
    EXPECT_EQ(c->text.remember_username, expected.remember_username);
}

// Syntax errors come from the TOML reader, so only their presence is checked, with an empty path;
// a duplicate key is such an error, and its message names the key.
TEST(ConfigLoad, SyntaxErrorsCarryTheReadersMessage) {
    auto bad = load_config("[app\n");
    ASSERT_FALSE(bad);
    EXPECT_FALSE(bad.error().message.empty());
    EXPECT_TRUE(bad.error().path.empty());
    auto twice = load_config(kApp + "[ssh]\nport = 1\nport = 2\n");
    ASSERT_FALSE(twice);
    EXPECT_NE(twice.error().message.find("port"), std::string::npos) << twice.error().message;
}

// begin and end are byte offsets covering only the value; diagnostic() shows the message, the
// backquoted path and the source line with carets under that range.
TEST(ConfigLoad, DiagnosticPointsAtTheFailingBytes) {
    std::string text = kApp + "[ssh]\nport = \"22\"  # the port\n";
    auto e = load_config(text).error();
    EXPECT_EQ(text.substr(e.begin, e.end - e.begin), "\"22\"");
    std::string d = e.diagnostic();
    EXPECT_NE(d.find("invalid type: string \"22\", expected u16"), std::string::npos) << d;
    EXPECT_NE(d.find("`ssh.port`"), std::string::npos) << d;
    EXPECT_NE(d.find("5 | port = \"22\"  # the port\n  |        ^^^^"), std::string::npos) << d;

    // Non-ASCII text before the value on the same line: the range is in bytes, the caret in
    // characters.
    std::string wide = kApp + "[kiosk]\nkeyboard = [\"ü€\", 3]\n";
    // ü is two bytes and € three, so a byte count would put the caret three columns too far; the
    // expected caret line counts each of them as one column.
    auto w = load_config(wide).error();
    EXPECT_EQ(wide.substr(w.begin, w.end - w.begin), "3");
    EXPECT_NE(w.diagnostic().find("  |                   ^"), std::string::npos) << w.diagnostic();

    // Tabs before the value: the caret line keeps them, so the caret stays under the value.
    std::string tabbed = kApp + "[ssh]\n\tport =\t\"22\"\n";
    auto t = load_config(tabbed).error();
    // Other characters before the value become spaces: `port =` turns into six spaces between the
    // two tabs.
    EXPECT_NE(t.diagnostic().find("5 | \tport =\t\"22\"\n  | \t      \t^^^^"), std::string::npos) << t.diagnostic();

    // A syntax error at the very end: the range stays inside the text. A failing byte that is
    // not UTF-8 still gets its caret.
    for (const std::string& cut : {std::string("0"), kApp + "[ssh", kApp + "x =", std::string("\x96x = 1\n")}) {
        // Each cut text must fail, and its range must stay ordered and end no later than the
        // text's size, even when the error lies at the end of input.
        auto at_end = load_config(cut).error();
        EXPECT_LE(at_end.begin, at_end.end) << cut;
        EXPECT_LE(at_end.end, cut.size()) << cut;
        EXPECT_NE(at_end.diagnostic().find('^'), std::string::npos) << at_end.diagnostic();
    }

    // A missing key points at its table.
    auto m = load_config("[app]\nname = \"n\"\n").error();
    // With name missing, the range starts at offset 0, where the [app] header begins.
    EXPECT_EQ(m.begin, 0u);
}

// Reads the shipped Brindlow file from the source tree and pins its chosen values; its terminal
// settings and every text checked must equal the built-in defaults.
TEST(ConfigLoad, BuiltInBrindlowConfiguration) {
    std::string text = read_text(std::string(QUILL_SOURCE_DIR) + "/apps/brindlow/brindlow.toml");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    auto c = load_config(text);
    ASSERT_TRUE(c) << c.error().diagnostic();

    EXPECT_EQ(c->app.name, "Brindlow");
    EXPECT_EQ(c->app.version, "1.0.4");
    // The binary must be renamed from the default, and the id must contain a dot.
    EXPECT_NE(c->app.binary, "quillbox");
    EXPECT_NE(c->app.id.find('.'), std::string::npos);
    EXPECT_FALSE(c->app.description.empty());
    EXPECT_EQ(c->app.description.find('\n'), std::string::npos);
    EXPECT_FALSE(c->app.icon);

    // A default-constructed Terminal supplies the expected values, so the test keeps following the
    // defaults if they change.
    Terminal t;
    EXPECT_EQ(c->terminal.font_size, t.font_size);
    EXPECT_EQ(c->terminal.foreground, t.foreground);
    EXPECT_EQ(c->terminal.background, t.background);
    EXPECT_EQ(c->terminal.term, t.term);
    EXPECT_FALSE(c->terminal.cols || c->terminal.rows);
    EXPECT_FALSE(c->local);

    ASSERT_TRUE(c->ssh);
    const Ssh& s = *c->ssh;
    EXPECT_FALSE(s.server);
    EXPECT_EQ(s.command, "brindlow");
    ASSERT_TRUE(s.shell_toggle);
    EXPECT_EQ(s.shell_toggle->label, "Brindlow Shell");
    EXPECT_TRUE(s.shell_toggle->default_);
    EXPECT_TRUE(s.logout_keeps_setup);
    EXPECT_EQ(s.credentials, CredentialsMode::Unsafe);
    EXPECT_FALSE(s.unsafe_warning);
    EXPECT_EQ(s.port, 22);
    EXPECT_EQ(s.connect_timeout_secs, 10u);
    EXPECT_EQ(s.on_exit, SshExitAction::Close);

    // Line breaks plus one: the logo is thirteen lines.
    std::size_t lines = 1;
    for (char ch : c->login.logo) lines += ch == '\n';
    EXPECT_EQ(lines, 13u);
    EXPECT_EQ(c->login.logo_color, "#ff1900");
    EXPECT_EQ(c->login.title, "Brind-Low");

    EXPECT_EQ(c->kiosk.keyboard, default_keyboard_rows());
    EXPECT_EQ(c->kiosk.keyboard_shift, default_keyboard_shift_rows());
    EXPECT_FALSE(c->kiosk.enabled);

    // Every text as the built-in defaults give it.
    Text defaults;
    EXPECT_EQ(c->text.server, defaults.server);
    EXPECT_EQ(c->text.host_key_body, defaults.host_key_body);
    EXPECT_EQ(c->text.key_changed_body, defaults.key_changed_body);
    EXPECT_EQ(c->text.key_mismatch_body, defaults.key_mismatch_body);
    EXPECT_EQ(c->text.program_missing, defaults.program_missing);
    EXPECT_EQ(c->text.unsafe_credentials, defaults.unsafe_credentials);
    EXPECT_EQ(c->text.remember_username, defaults.remember_username);

    EXPECT_TRUE(c->packaging.maintainer && c->packaging.homepage && c->packaging.long_description &&
                c->packaging.android_package);
    EXPECT_FALSE(c->packaging.license);

    // The sections stand in their order.
    std::vector<std::size_t> at;
    for (const char* h : {"[app]", "[terminal]", "[ssh]", "[ssh.shell_toggle]", "[login]", "[menu]", "[kiosk]",
                          "[text]", "[packaging]"}) {
        // A line break on both sides matches only a header standing alone on its line, so [ssh]
        // does not match inside [ssh.shell_toggle].
        at.push_back(text.find(std::string("\n") + h + "\n"));
        EXPECT_NE(at.back(), std::string::npos) << h;
    }
    // Rising positions mean the file lists the sections in this order; a missing header gives
    // npos, which sorts last and is already reported above.
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
}

// Pins the byte length of each row of both default keyboard layouts; the shifted layout differs in
// length only in its last two rows.
TEST(ConfigLoad, DefaultKeyboardRowsHaveTheirLengths) {
    std::vector<std::size_t> normal, shift;
    for (const auto& r : default_keyboard_rows()) normal.push_back(r.size());
    for (const auto& r : default_keyboard_shift_rows()) shift.push_back(r.size());
    EXPECT_EQ(normal, (std::vector<std::size_t>{36, 31, 36, 38, 31}));
    EXPECT_EQ(shift, (std::vector<std::size_t>{36, 31, 36, 40, 29}));
}
