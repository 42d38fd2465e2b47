// Logging in from the form, saving the login, and logging in again from what was saved: in this
// run and in a fresh application object.

#include <gtest/gtest.h>

#include "session/ssh/params.hpp"
#include "shell/app/connect.hpp"
#include "shell/store/kiosk_pin.hpp"
#include "support/app_harness.hpp"
#include "support/files.hpp"

using namespace quill;
using namespace std::chrono_literals;
namespace state = shell::state;
using Outcome = session::SessionOutcome;

namespace {

const std::string nowhere = "127.0.0.1:1";

// Wraps the given keys in an ssh section. An empty argument still makes an ssh app with no keys,
// unlike test::app_config("") in the "not an ssh app" case.
std::string ssh_app(const std::string& keys) { return test::app_config("[ssh]\n" + keys + "\n"); }

using test::fill_form;

// Connect on the form, then the session reports that it is live.
void log_in_from_form(test::AppHarness& h) {
    // An ASSERT failing here returns only from this helper, not from the calling test, so the
    // caller goes on and its own checks fail after it.
    auto& app = *h.app;
    app.controller.connect();
    // connect must move straight to Connecting. If it does not, the form's login error is printed
    // to explain why.
    ASSERT_TRUE(std::holds_alternative<state::Connecting>(app.controller.state))
        << app.controller.form.login_error.value_or("");
    // The harness's test session stands in for the real one. Sending Connected and running one
    // frame is what moves Connecting on to Running.
    test::attach_test_session(app.controller).send(session::SessionEvent::Connected{});
    h.frame();
    ASSERT_TRUE(std::holds_alternative<state::Running>(app.controller.state));
}

}  // namespace

// Each case builds a fresh app, fills the form, and calls connect once. Checks run in a set order,
// so a case with several faults shows only the first message. A blank server is reported before a
// missing user, and a PIN is checked only after the server and user pass.
TEST(Connect, FormChecksComeFirst) {
    struct Case {
        const char* what;
        std::string config;
        bool kiosk = false;
        bool saved = false;
        std::string server, user;
        std::string pin = "";
        std::optional<std::string> error = std::nullopt;  // none: the login starts
    };
    const std::string ssh = ssh_app("");
    // The server is fixed in the configuration, so the "fixed server" case passes with an empty
    // server field and only the user is checked.
    const std::string fixed = ssh_app("server = \"127.0.0.1:1\"");
    // Shared by every rejected PIN case. From the table, only 4 to 16 ASCII digits pass in kiosk
    // mode. An empty PIN also passes. A PIN is not checked at all outside kiosk mode, or when a
    // login is already saved.
    const std::string bad_pin = "The PIN has to be 4 to 16 digits";
    const std::vector<Case> cases = {
        {.what = "nothing typed", .config = ssh, .server = "", .user = "", .error = "Enter a server"},
        {.what = "blank server", .config = ssh, .server = " \t ", .user = "bob", .error = "Enter a server"},
        {.what = "no user", .config = ssh, .server = nowhere, .user = "  ", .error = "Enter a username"},
        {.what = "fixed server, no user", .config = fixed, .server = "", .user = "", .error = "Enter a username"},
        {.what = "fixed server", .config = fixed, .server = "", .user = "bob"},
        {.what = "fine", .config = ssh, .server = " 127.0.0.1:1 ", .user = " bob "},
        {.what = "pin of 4", .config = ssh, .kiosk = true, .server = nowhere, .user = "bob", .pin = "1234"},
        {.what = "pin of 16",
         .config = ssh,
         .kiosk = true,
         .server = nowhere,
         .user = "bob",
         .pin = "1234567890123456"},
        {.what = "empty pin", .config = ssh, .kiosk = true, .server = nowhere, .user = "bob"},
        {.what = "pin of 3",
         .config = ssh,
         .kiosk = true,
         .server = nowhere,
         .user = "bob",
         .pin = "123",
         .error = bad_pin},
        {.what = "pin of 17",
         .config = ssh,
         .kiosk = true,
         .server = nowhere,
         .user = "bob",
         .pin = "12345678901234567",
         .error = bad_pin},
        {.what = "letter in pin",
         .config = ssh,
         .kiosk = true,
         .server = nowhere,
         .user = "bob",
         .pin = "12a4",
         .error = bad_pin},
        {.what = "arabic-indic digits",
         .config = ssh,
         .kiosk = true,
         .server = nowhere,
         .user = "bob",
         .pin = "\u0661\u0662\u0663\u0664",
         .error = bad_pin},
        {.what = "pin outside kiosk mode", .config = ssh, .server = nowhere, .user = "bob", .pin = "1"},
        {.what = "pin with a remembered login",
         .config = ssh,
         .kiosk = true,
         .saved = true,
         .server = nowhere,
         .user = "bob",
         .pin = "1"},
        {.what = "not an ssh app",
         .config = test::app_config(""),
         .server = nowhere,
         .user = "bob",
         .error = "not an ssh app"},
        {.what = "server that does not parse",
         .config = ssh,
         .server = "[::1",
         .user = "bob",
         .error = "missing ] in server"},
        {.what = "port that does not parse",
         .config = ssh,
         .server = "host:-1",
         .user = "bob",
         .error = "-1 isnt a port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::AppHarness h;
        ASSERT_TRUE(h.make(c.config, c.kiosk));
        auto& app = *h.app;
        // A saved setup makes this a later login, so the typed PIN "1", which is too short, is
        // accepted unchecked.
        if (c.saved)
            app.controller.saved =
                shell::SavedSetup{.server = "elsewhere", .username = "eve", .kiosk_pin = std::nullopt};
        fill_form(app.controller, c.server, c.user, "pw");
        app.controller.form.kiosk_pin.assign(c.pin);
        // Set beforehand so the check below proves connect replaces an old message on failure and
        // clears it on success.
        app.controller.form.login_error = "earlier";
        app.controller.connect();
        EXPECT_EQ(app.controller.form.login_error, c.error);
        // A session exists exactly when the form was accepted.
        EXPECT_EQ(app.controller.current_session.has_value(), !c.error);
        // This depends on the order of the state variant. Index 0 is the state a rejected form
        // stays in, and index 1 is Connecting, the state log_in_from_form expects after connect.
        // Reordering the variant breaks this.
        EXPECT_EQ(app.controller.state.index(), c.error ? 0u : 1u);
        EXPECT_EQ(app.controller.form.password.view(), "pw") << "the form keeps the password while connecting";
    }
}

// build_ssh_params merges the configuration's ssh and terminal sections with the server, user,
// password and login-shell flag from the form. The result is checked field by field.
TEST(Connect, SessionParametersComeFromTheConfigurationAndTheForm) {
    test::AppHarness h;
    ASSERT_TRUE(h.make(ssh_app("port = 2022\ncommand = \"brindlow\"\nhost_keys = [\"SHA256:a\"]\n"
                               "accept_new_host_keys = true\nconnect_timeout_secs = 4\nkeepalive_secs = 6\n"
                               "keepalive_max = 7\n[ssh.shell_toggle]\nlabel = \"Shell\"\n") +
                       "[terminal]\nterm = \"vt220\"\nrows = 30\ncols = 90\n"));
    auto& app = *h.app;
    // The bracketed server gives the host "::1". Because no port was typed, the port falls back to
    // the configured 2022.
    auto params = app.controller.build_ssh_params("[::1]", "bob", platform::Secret("pw"), false);
    ASSERT_TRUE(params) << params.error();
    EXPECT_EQ(params->host, "::1");
    EXPECT_EQ(params->port, 2022);
    EXPECT_EQ(params->username, "bob");
    EXPECT_EQ(params->password.view(), "pw");
    EXPECT_EQ(params->term, "vt220");
    EXPECT_EQ(params->host_keys, std::vector<std::string>{"SHA256:a"});
    EXPECT_EQ(params->command, "brindlow");
    // The known-hosts file lives in the app's own folder.
    EXPECT_EQ(params->known_hosts, h.app_dir() / "known_hosts");
    EXPECT_EQ(params->connect_timeout, 4s);
    EXPECT_EQ(params->keepalive, 6s);
    EXPECT_EQ(params->keepalive_max, 7u);
    EXPECT_EQ(params->cols, 90);
    EXPECT_EQ(params->rows, 30);
    EXPECT_TRUE(params->accept_new_host_keys);

    // The login-shell toggle drops the command only where the toggle is offered.
    EXPECT_EQ(app.controller.build_ssh_params("h", "u", platform::Secret("p"), true)->command, std::nullopt);
    // make rebuilds h.app for the new configuration, so each block below takes a fresh reference
    // to it.
    ASSERT_TRUE(h.make(ssh_app("command = \"brindlow\"")));
    auto& plain = *h.app;
    EXPECT_EQ(plain.controller.build_ssh_params("h", "u", platform::Secret("p"), true)->command, "brindlow");
    // A leading plus sign is accepted in the port, so "h:+22" gives port 22.
    EXPECT_EQ(plain.controller.build_ssh_params("h:+22", "u", platform::Secret("p"), true)->port, 22);

    // Time limits too long for the clock are held at something it can add.
    ASSERT_TRUE(h.make(ssh_app("connect_timeout_secs = 9223372036854775807\nkeepalive_secs = 9223372036854775807")));
    auto& slow = *h.app;
    auto long_params = slow.controller.build_ssh_params("h", "u", platform::Secret("p"), false);
    ASSERT_TRUE(long_params);
    // The held value stays very large, at more than a year, rather than collapsing to zero or a
    // negative value.
    EXPECT_GT(long_params->connect_timeout, std::chrono::hours(24 * 365));
    // Adding the timeout to the current time must not overflow the clock. That addition is what a
    // deadline computed from these values does.
    EXPECT_LT(shell::Clock::now().time_since_epoch(), shell::Clock::duration::max() - long_params->connect_timeout);
    EXPECT_LT(shell::Clock::now().time_since_epoch(), shell::Clock::duration::max() - long_params->keepalive);

    // Without a per-user folder there is no known-hosts file.
    test::ScopedEnv no_config("XDG_CONFIG_HOME", nullptr);
    test::ScopedEnv no_home("HOME", nullptr);
    ASSERT_TRUE(h.make(ssh_app("")));
    auto& homeless = *h.app;
    // known_hosts is empty, but the rest of the parameters still build.
    EXPECT_EQ(homeless.controller.build_ssh_params("h", "u", platform::Secret("p"), false)->known_hosts, std::nullopt);
}

// The key joins user, host and port. The host stays unbracketed, so an IPv6 host gives
// "bob@::1:2222".
TEST(Connect, CredentialKeyHoldsTheParsedHostAndPort) {
    EXPECT_EQ(shell::credential_key("bob", "::1", 2222), "bob@::1:2222");
    EXPECT_EQ(shell::credential_key("bob", "example", 22), "bob@example:22");
}

// Logs in once with each pair of remember flags, then checks three places: the password store,
// setup.toml, and the saved login in memory. From the table, the password is stored only when the
// username is remembered and the server is either remembered or fixed by the configuration. The
// key's port comes from the configured port, or 22 when none is set.
TEST(Connect, SavingTheLoginFollowsTheRememberFlags) {
    struct Case {
        const char* what;
        std::string ssh;
        std::string typed_server;
        bool remember_server = true;
        bool remember_username = true;
        std::string key;           // the credential key
        bool stored;               // the password is in the store afterwards
        std::string file_server;   // setup.toml
        std::string file_user;
        std::string memory_server; // saved in memory
    };
    const std::vector<Case> cases = {
        {.what = "both remembered",
         .ssh = "",
         .typed_server = " [::1]:2222 ",
         .key = "bob@::1:2222",
         .stored = true,
         .file_server = "[::1]:2222",
         .file_user = "bob",
         .memory_server = "[::1]:2222"},
        {.what = "default port",
         .ssh = "port = 2200",
         .typed_server = "example",
         .key = "bob@example:2200",
         .stored = true,
         .file_server = "example",
         .file_user = "bob",
         .memory_server = "example"},
        {.what = "server forgotten",
         .ssh = "",
         .typed_server = "example",
         .remember_server = false,
         .key = "bob@example:22",
         .stored = false,
         .file_server = "",
         .file_user = "bob",
         .memory_server = "example"},
        {.what = "user forgotten",
         .ssh = "",
         .typed_server = "example",
         .remember_username = false,
         .key = "bob@example:22",
         .stored = false,
         .file_server = "example",
         .file_user = "",
         .memory_server = "example"},
        {.what = "fixed server, remember server off",
         .ssh = "server = \"fixed.example\"",
         .typed_server = "ignored",
         .remember_server = false,
         .key = "bob@fixed.example:22",
         .stored = true,
         .file_server = "",
         .file_user = "bob",
         .memory_server = ""},
        {.what = "fixed server, user forgotten",
         .ssh = "server = \"fixed.example\"",
         .typed_server = "ignored",
         .remember_username = false,
         .key = "bob@fixed.example:22",
         .stored = false,
         .file_server = "",
         .file_user = "",
         .memory_server = ""},
    };
    // Each case runs against both password stores. The default one keeps passwords in memory. With
    // credentials = "unsafe" they are kept in a file, and unsafe_warning = false stops the
    // warning.
    for (const bool file_store : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (file_store ? ", file store" : ", memory store"));
            test::AppHarness h;
            ASSERT_TRUE(
                h.make(ssh_app(c.ssh + (file_store ? "\ncredentials = \"unsafe\"\nunsafe_warning = false" : ""))));
            auto& app = *h.app;
            // An earlier stored password under this key goes when the login is not remembered.
            app.controller.store->set(c.key, platform::Secret("older"));
            // The padded user " bob " is trimmed, so the user is saved as "bob".
            fill_form(app.controller, c.typed_server, " bob ", "typed-pw");
            app.controller.form.remember_server = c.remember_server;
            app.controller.form.remember_username = c.remember_username;
            // Turned off so the login_shell value read back from disk can be checked as false.
            app.controller.form.login_shell = false;
            log_in_from_form(h);

            auto stored = app.controller.store->get(c.key);
            EXPECT_EQ(stored.has_value(), c.stored);
            if (stored) {
                EXPECT_EQ(stored->view(), "typed-pw");
            }
            // The typed password is kept in memory for this run and taken out of the form,
            // whatever the flags say.
            ASSERT_TRUE(app.controller.remembered_password);
            EXPECT_EQ(app.controller.remembered_password->view(), "typed-pw") << "kept for this run whatever the flags";
            EXPECT_TRUE(app.controller.form.password.empty());

            // Read back from the app folder, just as a later start would read it.
            const auto on_disk = shell::read_setup(h.app_dir());
            ASSERT_TRUE(on_disk);
            EXPECT_EQ(on_disk->server, c.file_server);
            EXPECT_EQ(on_disk->username, c.file_user);
            EXPECT_EQ(on_disk->remember_server, c.remember_server);
            EXPECT_EQ(on_disk->remember_username, c.remember_username);
            EXPECT_FALSE(on_disk->login_shell);
            EXPECT_FALSE(on_disk->kiosk_pin);

            ASSERT_TRUE(app.controller.saved);
            // With a fixed server, memory holds an empty server, because the configuration
            // supplies it.
            EXPECT_EQ(app.controller.saved->server, c.memory_server);
            EXPECT_EQ(app.controller.saved->username, "bob") << "the whole login stays in memory";

            // Resume works in this run from memory, whatever was remembered.
            app.controller.reconnect(state::Reconnecting{});
            EXPECT_TRUE(std::holds_alternative<state::Reconnecting>(app.controller.state));
            EXPECT_TRUE(app.controller.current_session);
        }
    }
}

// The first login in kiosk mode saves the typed PIN in a form only verify_kiosk_pin can check. The
// typed digits are then wiped from the form. A login made while a setup is already saved leaves
// the saved PIN as it was.
TEST(Connect, KioskPinIsSavedOnlyForTheFirstLogin) {
    test::AppHarness h;
    ASSERT_TRUE(h.make(ssh_app(""), true));
    auto& app = *h.app;
    fill_form(app.controller, nowhere, "bob", "pw");
    app.controller.form.kiosk_pin.assign("2468");
    log_in_from_form(h);
    ASSERT_TRUE(app.controller.saved && app.controller.saved->kiosk_pin);
    const std::string pin_text = *app.controller.saved->kiosk_pin;
    // What is saved is not the typed digits but a 97-character string. Whether "2468" matches it
    // can only be told by verify_kiosk_pin.
    EXPECT_EQ(pin_text.size(), 97u);
    EXPECT_TRUE(shell::verify_kiosk_pin(pin_text, "2468"));
    EXPECT_TRUE(app.controller.form.kiosk_pin.empty()) << "the typed PIN is wiped";
    EXPECT_EQ(shell::read_setup(h.app_dir())->kiosk_pin, pin_text);

    // With a login remembered the typed PIN is neither checked nor used.
    fill_form(app.controller, nowhere, "bob", "pw");
    app.controller.form.kiosk_pin.assign("1");
    log_in_from_form(h);
    EXPECT_EQ(app.controller.saved->kiosk_pin, pin_text);

    // Outside kiosk mode no PIN is kept.
    ASSERT_TRUE(h.make(ssh_app("")));
    auto& plain = *h.app;
    // Clearing the saved login loaded from that setup makes this a first login again, so a PIN
    // would be saved here if this app kept one.
    plain.controller.saved.reset();
    fill_form(plain.controller, nowhere, "bob", "pw");
    plain.controller.form.kiosk_pin.assign("2468");
    log_in_from_form(h);
    EXPECT_FALSE(plain.controller.saved->kiosk_pin);
}

// Logs in once, then starts a new app on the same folder. Whether that start logs in by itself
// depends on a stored password and a remembered user name. State index 2 is the Reconnecting state
// an automatic login begins in, which the auth-failure test shows with the same configuration.
// Index 0 is the login screen that asks for input, with focus on the field still missing.
TEST(Connect, AFreshAppLogsInFromTheStoreOrAsksForThePassword) {
    struct Case {
        const char* what;
        std::string credentials;
        bool remember_username;
        std::size_t fresh_state;
        shell::LoginField focus;
    };
    const std::vector<Case> cases = {
        {"stored password", "credentials = \"unsafe\"\nunsafe_warning = false", true, 2, shell::LoginField::Password},
        {"passwords in memory only", "", true, 0, shell::LoginField::Password},
        {"user name not remembered", "credentials = \"unsafe\"\nunsafe_warning = false", false, 0,
         shell::LoginField::Username},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::AppHarness h;
        ASSERT_TRUE(h.make(ssh_app(c.credentials)));
        auto& first = *h.app;
        fill_form(first.controller, nowhere, "bob", "pw");
        first.controller.form.remember_username = c.remember_username;
        log_in_from_form(h);

        // The next start.
        ASSERT_TRUE(h.make(ssh_app(c.credentials)));
        auto& fresh = *h.app;
        EXPECT_EQ(fresh.controller.state.index(), c.fresh_state);
        EXPECT_EQ(fresh.controller.current_session.has_value(), c.fresh_state == 2);
        EXPECT_FALSE(fresh.controller.form.login_error);
        EXPECT_EQ(fresh.controller.form.focus_field, c.focus);
        // The checks below only apply when the new start logged in by itself.
        if (c.fresh_state != 2) continue;

        // Resume and reinitialize take the stored password too.
        fresh.controller.state = state::Running{};
        test::attach_test_session(fresh.controller).ended(Outcome::Unreachable{"x"});
        h.frame();
        // Moving the retry time to now makes the next frame retry. That retry finds its password
        // in the store, since this app never saw the form.
        std::get<state::Interrupted>(fresh.controller.state).retry_at = shell::Clock::now();
        h.frame();
        EXPECT_TRUE(std::holds_alternative<state::Interrupted>(fresh.controller.state));
        EXPECT_TRUE(fresh.controller.current_session) << "resumed from the store";
        // Reinitializing through reconnect also reads the store.
        fresh.controller.reconnect(state::Reconnecting{});
        EXPECT_TRUE(fresh.controller.current_session) << "reinitialized from the store";
    }
}

// A stored password that the server then rejects is removed, together with the credentials file
// that held only it. The next start then shows the login screen and does not try again.
TEST(Connect, AuthFailedForgetsTheStoredPasswordSoTheNextStartAsks) {
    const std::string config = ssh_app("credentials = \"unsafe\"\nunsafe_warning = false");
    test::AppHarness h;
    ASSERT_TRUE(h.make(config));
    auto& first = *h.app;
    fill_form(first.controller, nowhere, "bob", "pw");
    log_in_from_form(h);
    // The file store wrote a credentials file when the first login succeeded.
    ASSERT_TRUE(std::filesystem::exists(h.app_dir() / "credentials"));

    ASSERT_TRUE(h.make(config));
    auto& second = *h.app;
    // The second start logs in with the stored password without being asked.
    ASSERT_TRUE(std::holds_alternative<state::Reconnecting>(second.controller.state));
    test::attach_test_session(second.controller).ended(Outcome::AuthFailed{});
    h.frame();
    EXPECT_TRUE(std::holds_alternative<state::LoginScreen>(second.controller.state));
    EXPECT_EQ(second.controller.form.login_error, "Wrong username or password");
    // The key is user@host:port for the login typed in the first run.
    EXPECT_FALSE(second.controller.store->get("bob@127.0.0.1:1"));
    EXPECT_FALSE(std::filesystem::exists(h.app_dir() / "credentials")) << "the last password went with the file";

    // With no password stored, the third start waits on the login screen and opens no session.
    ASSERT_TRUE(h.make(config));
    auto& third = *h.app;
    EXPECT_TRUE(std::holds_alternative<state::LoginScreen>(third.controller.state));
    EXPECT_FALSE(third.controller.current_session);
}

// forget_password works out the credential key from the saved login and the configured port. Here
// " [::1] " is trimmed and unbracketed, then joined with port 2200, giving "bob@::1:2200". It
// removes only that store entry and the copy in memory.
TEST(Connect, ForgetPasswordDropsBothCopies) {
    test::AppHarness h;
    ASSERT_TRUE(h.make(ssh_app("port = 2200")));
    auto& app = *h.app;
    app.controller.saved = shell::SavedSetup{.server = " [::1] ", .username = "bob", .kiosk_pin = std::nullopt};
    app.controller.remembered_password.emplace("pw");
    app.controller.store->set("bob@::1:2200", platform::Secret("pw"));
    app.controller.store->set("bob@other:2200", platform::Secret("other"));
    app.controller.forget_password();
    EXPECT_FALSE(app.controller.remembered_password);
    EXPECT_FALSE(app.controller.store->get("bob@::1:2200"));
    EXPECT_TRUE(app.controller.store->get("bob@other:2200"));

    // A remembered server that does not parse leaves the store alone.
    app.controller.saved->server = "[::1";
    app.controller.remembered_password.emplace("pw");
    app.controller.forget_password();
    EXPECT_FALSE(app.controller.remembered_password);
    EXPECT_TRUE(app.controller.store->get("bob@other:2200"));
}
