// The application object against a real OpenSSH server: a login from the form is saved and
// used again by the next start, a wrong stored password is forgotten, and a changed server key
// is accepted into the known-hosts file.

#include <gtest/gtest.h>

#include "platform/data_protection.hpp"
#include "session/ssh/fingerprint.hpp"
#include "session/ssh/public_key.hpp"
#include "session/server_address.hpp"
#include "support/ssh_server.hpp"
#include "support/app_harness.hpp"
#include "support/files.hpp"
#include "support/screen_util.hpp"

using namespace quill;
using namespace std::chrono_literals;
namespace state = shell::state;
namespace fs = std::filesystem;

namespace {

// One id for every test here: the harness's per-app folder, the config built by live_config and
// the DataProtection key all derive from it, so setup, credentials and known_hosts land in one
// directory.
const std::string app_id = "test.quill.Live";

// The fixture's server as the login form names it.
std::string server_text() { return "127.0.0.1:" + std::to_string(test::shared_server().port); }
// The known-hosts spelling of the server: with a port other than the default, OpenSSH writes the
// host in brackets followed by the port, and that is the form the tests expect in the file and
// look up with ssh-keygen -F.
std::string host_pattern() { return "[127.0.0.1]:" + std::to_string(test::shared_server().port); }
// The key a login's password is stored under, user@host:port; the wrong-password test seals its
// bad password under it and the first test looks for it in the credentials file.
std::string credential_key() {
    return test::shared_server().user + "@127.0.0.1:" + std::to_string(test::shared_server().port);
}

// Extra lines are appended after the last [ssh] key and before the closing newline, so a line such
// as accept_new_host_keys = true lands inside the [ssh] table.
std::string live_config(const std::string& more = "") {
    return test::app_config(
        "[ssh]\ncommand = \"brindlow\"\nconnect_timeout_secs = 10\ncredentials = \"unsafe\"\n"
        "unsafe_warning = false\n" +
            more + "\n",
        app_id);
}

// Matches text within a single row only, so a string wrapped over two rows is not found; this is
// the usual frames_until condition for the program's output.
bool screen_shows(const shell::ShellApp& app, const std::string& text) {
    for (std::size_t row = 0; row < app.controller.screen.rows; ++row) {
        if (term::testing::row_text(app.controller.screen, row).find(text) != std::string::npos) return true;
    }
    return false;
}

// Indexes by the variant's alternative, so the list must keep ScreenState's order and grow with
// it; it is used only to make failure messages readable.
const char* state_name(const shell::ScreenState& s) {
    static const char* names[] = {"LoginScreen", "Connecting",     "Reconnecting",  "Running",
                                  "Interrupted", "ConnectionLost", "HostKeyPrompt", "ProgramError"};
    return names[s.index()];
}

// The OpenSSH text of a public-key file without its comment.
std::string key_text(const fs::path& pub) {
    auto text = test::read_text(pub);
    text = text.substr(0, text.find('\n'));
    // Cuts at the second space of the first line: "type key comment" becomes "type key", while a
    // line with one space (no comment) comes back whole because the search gives npos.
    const auto second = text.find(' ', text.find(' ') + 1);
    return second == std::string::npos ? text : text.substr(0, second);
}

}  // namespace

TEST(ShellLive, ALoginFromTheFormIsSavedAndTheNextStartLogsInByItself) {
    const auto& server = test::shared_server();
    test::AppHarness h;
    // The form is filled and connect() called directly, bypassing the window; connect() must move
    // straight to Connecting, and if the form is refused login_error is printed to say why.
    ASSERT_TRUE(h.make(live_config()));
    auto& app = *h.app;
    test::fill_form(app.controller, server_text(), server.user, server.password);
    app.controller.connect();
    ASSERT_TRUE(std::holds_alternative<state::Connecting>(app.controller.state))
        << app.controller.form.login_error.value_or("");

    // The unknown key is asked about, and trusted as the trust dialog would.
    ASSERT_TRUE(h.frames_until(
        [&] { return app.controller.pending_question.has_value() || app.controller.state.index() != 1; }));
    // The wait ends either on the question or on leaving Connecting (index 1); this assert tells
    // the two apart and prints the state and error otherwise.
    ASSERT_TRUE(app.controller.pending_question)
        << state_name(app.controller.state) << " " << app.controller.form.login_error.value_or("");
    EXPECT_EQ(app.controller.pending_question->fingerprint, server.fingerprint_of(server.host_ed25519));
    // Answering true on the reply channel and then clearing pending_question by hand does what the
    // trust dialog would.
    app.controller.pending_question->reply.send(true);
    app.controller.pending_question.reset();

    ASSERT_TRUE(h.frames_until([&] { return screen_shows(app, "ready"); }))
        << state_name(app.controller.state) << " " << app.controller.form.login_error.value_or("");
    EXPECT_TRUE(std::holds_alternative<state::Running>(app.controller.state));
    // After the login succeeds, the password field of the form is empty.
    EXPECT_TRUE(app.controller.form.password.empty());

    // Saved: the login in setup.toml, the password sealed in credentials, the key learnt.
    const auto setup = shell::read_setup(h.app_dir(app_id));
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->server, server_text());
    EXPECT_EQ(setup->username, server.user);
    const auto credentials = test::read_text(h.app_dir(app_id) / "credentials");
    // The credentials file must name the login's key but must not contain the password as plain
    // text.
    EXPECT_NE(credentials.find(credential_key()), std::string::npos) << credentials;
    EXPECT_EQ(credentials.find(server.password), std::string::npos) << "never in the clear";
    // The learnt key is written as one line, the bracketed pattern and the key without comment,
    // after a leading empty line.
    EXPECT_EQ(test::read_text(h.app_dir(app_id) / "known_hosts"),
              "\n" + host_pattern() + " " + key_text(server.host_ed25519) + "\n");

    // A keypress reaches the program.
    app.controller.current_session->input->write_text("x");
    // Writing "x" to the session input must come back on screen as key:x, which shows that input
    // reaches the program through the live session.
    EXPECT_TRUE(h.frames_until([&] { return screen_shows(app, "key:x"); }));

    // The next start logs in by itself, without a question.
    ASSERT_TRUE(h.make(live_config()));
    // make replaces the app in the same home, so the new one reads the setup, credentials and
    // known_hosts the first run saved; use fresh from here on.
    auto& fresh = *h.app;
    EXPECT_TRUE(std::holds_alternative<state::Reconnecting>(fresh.controller.state));
    ASSERT_TRUE(h.frames_until([&] { return screen_shows(fresh, "ready"); }))
        << state_name(fresh.controller.state) << " " << fresh.controller.form.login_error.value_or("");
    EXPECT_TRUE(std::holds_alternative<state::Running>(fresh.controller.state));
    // No host-key question this time, because the key was learnt in the first run.
    EXPECT_FALSE(fresh.controller.pending_question);
}

TEST(ShellLive, AWrongStoredPasswordEndsOnTheFormWithThePasswordForgotten) {
    const auto& server = test::shared_server();
    test::AppHarness h;
    const auto dir = h.app_dir(app_id);
    // A saved setup and a sealed wrong password are planted where the app will look before the app
    // is made; the store is closed in its own scope first.
    shell::write_setup(dir,
                       shell::SavedSetup{.server = server_text(), .username = server.user, .kiosk_pin = std::nullopt});
    {
        shell::FileStore store(dir / "credentials", platform::DataProtection::for_app(app_id));
        store.set(credential_key(), platform::Secret("not-the-password"));
    }
    ASSERT_TRUE(fs::exists(dir / "credentials"));

    // accept_new_host_keys takes the unknown-key question out of the run, so the password is the
    // only thing that can fail.
    ASSERT_TRUE(h.make(live_config("accept_new_host_keys = true")));
    auto& app = *h.app;
    ASSERT_TRUE(std::holds_alternative<state::Reconnecting>(app.controller.state));
    ASSERT_TRUE(h.frames_until([&] { return std::holds_alternative<state::LoginScreen>(app.controller.state); }));
    EXPECT_EQ(app.controller.form.login_error, "Wrong username or password");
    // The failed login must drop the entry from the store and, as it was the only one, delete the
    // credentials file; focus goes to the password because server and user came from the setup.
    EXPECT_FALSE(app.controller.store->get(credential_key()));
    EXPECT_FALSE(fs::exists(dir / "credentials"));
    EXPECT_EQ(app.controller.form.focus_field, shell::LoginField::Password) << "server and user name are known";

    // The next start does not try again.
    ASSERT_TRUE(h.make(live_config("accept_new_host_keys = true")));
    auto& fresh = *h.app;
    // With no stored password the start stays on the form and opens no session.
    EXPECT_TRUE(std::holds_alternative<state::LoginScreen>(fresh.controller.state));
    EXPECT_FALSE(fresh.controller.current_session);
}

TEST(ShellLive, AChangedServerKeyIsAcceptedIntoTheKnownHostsFile) {
    const auto& server = test::shared_server();
    test::AppHarness h;
    const auto dir = h.app_dir(app_id);
    fs::create_directories(dir);
    const auto impostor = h.home_.path() / "impostor";
    // An unrelated ed25519 key pair with no passphrase and no comment; its public half is
    // impostor.pub.
    test::run_command("ssh-keygen -q -t ed25519 -N '' -C '' -f " + impostor.string() + " </dev/null >/dev/null 2>&1");
    const auto file = dir / "known_hosts";
    // Lines that must survive: a comment, the server's RSA key under the same pattern (another
    // algorithm), the impostor under the bare address without a port, and the real key under
    // another host name.
    const std::vector<std::string> kept = {
        "# the test's own lines",
        host_pattern() + " " + key_text(server.host_rsa),
        "127.0.0.1 " + key_text(impostor.string() + ".pub"),
        "other.example " + key_text(server.host_ed25519),
    };
    // The file also holds the impostor's key under the server's own pattern, which is the changed
    // key; kept[2] ends in CRLF and the file has no final newline.
    test::write_text(file, kept[0] + "\n" + kept[1] + "\n" + host_pattern() + " " +
                               key_text(impostor.string() + ".pub") + "\n" + kept[2] + "\r\n" + kept[3]);

    ASSERT_TRUE(h.make(live_config()));
    auto& app = *h.app;
    test::fill_form(app.controller, server_text(), server.user, server.password);
    app.controller.connect();
    ASSERT_TRUE(h.frames_until([&] { return std::holds_alternative<state::HostKeyPrompt>(app.controller.state); }))
        << state_name(app.controller.state) << " " << app.controller.form.login_error.value_or("");
    const auto& prompt = std::get<state::HostKeyPrompt>(app.controller.state);
    // change marks a known key that differs; was_connecting and the password kept in the form let
    // accept_host_key continue this same login.
    ASSERT_TRUE(prompt.change);
    EXPECT_TRUE(prompt.was_connecting);
    EXPECT_EQ(prompt.offered_fingerprint, server.fingerprint_of(server.host_ed25519));
    EXPECT_EQ(app.controller.form.password.view(), server.password) << "kept for the continued login";

    app.controller.accept_host_key();
    // Accepting completes when accepting_key() turns false, after which the state is back to
    // Connecting.
    ASSERT_TRUE(h.frames_until([&] { return !app.controller.accepting_key(); }));
    EXPECT_TRUE(std::holds_alternative<state::Connecting>(app.controller.state));
    ASSERT_TRUE(h.frames_until([&] { return screen_shows(app, "ready"); }))
        << state_name(app.controller.state) << " " << app.controller.form.login_error.value_or("");

    // Exactly one line for the server and the algorithm, every other line unchanged.
    const auto text = test::read_text(file);
    // Expected: the impostor line under the pattern is gone, the CRLF line comes back with LF, a
    // newline follows the last kept line, and the new key is appended at the end.
    EXPECT_EQ(text, kept[0] + "\n" + kept[1] + "\n" + kept[2] + "\n" + kept[3] + "\n" + host_pattern() + " " +
                        key_text(server.host_ed25519) + "\n");
    // ssh-keygen reads the file on its own terms: under the pattern it must find the server's key
    // and not the impostor's.
    const auto found = test::run_command("ssh-keygen -F '" + host_pattern() + "' -f " + file.string());
    EXPECT_NE(found.find(key_text(server.host_ed25519)), std::string::npos) << found;
    EXPECT_EQ(found.find(key_text(impostor.string() + ".pub")), std::string::npos) << found;

    // The next login knows the key.
    ASSERT_TRUE(h.make(live_config()));
    auto& fresh = *h.app;
    ASSERT_TRUE(std::holds_alternative<state::Reconnecting>(fresh.controller.state));
    ASSERT_TRUE(h.frames_until([&] { return screen_shows(fresh, "ready"); })) << state_name(fresh.controller.state);
    // The next start logs in with the learnt key and leaves the file byte for byte as it was.
    EXPECT_EQ(test::read_text(file), text);
}
