// Accepting a changed server key: the known-hosts file loses the host's lines of the new key's
// algorithm, keeps everything else, gains the new key, and the interrupted login goes on.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "text/base64.hpp"
#include "session/ssh/known_hosts.hpp"
#include "support/app_harness.hpp"
#include "support/files.hpp"

using namespace quill;
using namespace std::chrono_literals;
namespace state = shell::state;
namespace fs = std::filesystem;

namespace {

// Fresh keys as OpenSSH writes them ("type base64"), made once per test program.
struct Keys {
    // Each field is one public-key line of type and base64 with no comment. The three ed25519 keys
    // share one algorithm, so they test replacement by algorithm, while rsa, p256 and p384 are
    // keys of other algorithms.
    std::string ed_old, ed_new, ed_other, rsa, p256, p384;
};

std::string make_key(const fs::path& dir, const std::string& name, const std::string& args) {
    const auto file = dir / name;
    test::run_command("ssh-keygen -q " + args + " -N '' -C '' -f " + file.string() + " </dev/null >/dev/null 2>&1");
    auto text = test::read_text(file.string() + ".pub");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

const Keys& keys() {
    // A function-local static runs the lambda on the first call only, so ssh-keygen runs six times
    // per test program. The temporary folder is removed when the lambda returns, and only the key
    // strings are kept.
    static const Keys made = [] {
        test::TempDir dir;
        Keys k;
        k.ed_old = make_key(dir.path(), "ed_old", "-t ed25519");
        k.ed_new = make_key(dir.path(), "ed_new", "-t ed25519");
        k.ed_other = make_key(dir.path(), "ed_other", "-t ed25519");
        k.rsa = make_key(dir.path(), "rsa", "-t rsa -b 2048");
        k.p256 = make_key(dir.path(), "p256", "-t ecdsa -b 256");
        k.p384 = make_key(dir.path(), "p384", "-t ecdsa -b 384");
        return k;
    }();
    return made;
}

// The host field of a line hashed as OpenSSH hashes it.
std::string hashed_name(const std::string& name) {
    test::TempDir dir;
    const auto file = dir.path() / "hosts";
    test::write_text(file, name + " " + keys().ed_old + "\n");
    // With -H, ssh-keygen rewrites the file in place with each host name replaced by its hashed
    // form.
    test::run_command("ssh-keygen -q -H -f " + file.string() + " >/dev/null 2>&1");
    const auto text = test::read_text(file);
    // The host field is the text before the first space of the rewritten line.
    const auto field = text.substr(0, text.find(' '));
    // EXPECT rather than ASSERT, because this helper returns a value and a fatal assertion cannot
    // be used in it.
    EXPECT_TRUE(field.starts_with("|1|")) << text;
    return field;
}

// A hashed host field with its digest changed by `change`: longer, shorter or another value.
std::string with_digest(const std::string& field, const std::function<void(std::vector<std::uint8_t>&)>& change) {
    // Everything up to and including the last '|' is kept as it is, and only the base64 digest
    // after it is decoded, changed and encoded again.
    const auto bar = field.rfind('|');
    auto digest = *text::base64_decode(field.substr(bar + 1));
    change(digest);
    return field.substr(0, bar + 1) + text::base64_encode(digest);
}

}  // namespace

// Each case writes `before`, replaces the key for host "example" on the case's port, and expects
// `after` followed by the new host line.
TEST(AcceptKey, KnownHostsRewriteCases) {
    const Keys& k = keys();
    struct Case {
        const char* what;
        std::uint16_t port;
        std::string before;
        std::string new_key;
        std::string after;  // before the appended line
    };
    // The host's own plain ed25519 line, which every case that expects it gone must remove.
    const std::string host_ed = "example " + k.ed_old + "\n";
    // Hashed lines of the same algorithm that are not the host's: other names, and the host's
    // digest with bytes added, cut short or one bit changed.
    std::string foreign_hashes;
    // Five hashed fields that must all survive: the hashes of two other names, and the hash of
    // "example" with its digest lengthened by four bytes, cut to 10 bytes, or with its last bit
    // flipped. Each is paired with an ed25519 key, the new key's algorithm.
    for (const auto& field : {hashed_name("example.org"), hashed_name("[example]:2222"),
                              with_digest(hashed_name("example"), [](auto& d) { d.insert(d.end(), {7, 7, 7, 7}); }),
                              with_digest(hashed_name("example"), [](auto& d) { d.resize(10); }),
                              with_digest(hashed_name("example"), [](auto& d) { d.back() ^= 1; })}) {
        foreign_hashes += field + " " + k.ed_old + "\n";
    }
    // The ECDSA case keeps the P-384 line when a P-256 key arrives, so matching is by the full key
    // type, not the family. The CRLF case shows every line ending being normalised, not just that
    // of the removed line.
    const std::vector<Case> cases = {
        {"the old key of the algorithm goes, another algorithm stays", 22,
         "example " + k.rsa + "\n" + host_ed + "other " + k.ed_other + "\n", k.ed_new,
         "example " + k.rsa + "\nother " + k.ed_other + "\n"},
        {"comment lines stay", 22, "# mine\n#\n" + host_ed + "# end\n", k.ed_new, "# mine\n#\n# end\n"},
        {"two lines of the algorithm both go", 22, host_ed + "example " + k.ed_other + "\n", k.ed_new, ""},
        {"a hashed entry goes like a plain one", 22,
         hashed_name("example") + " " + k.ed_old + "\nother " + k.ed_other + "\n", k.ed_new,
         "other " + k.ed_other + "\n"},
        {"a list of names counts", 22, "alias,example " + k.ed_old + "\n", k.ed_new, ""},
        {"port 2222 leaves the port-22 lines", 2222, host_ed + "[example]:2222 " + k.ed_old + "\n", k.ed_new, host_ed},
        {"CRLF line endings become line feeds", 22, "# c\r\n" + host_ed.substr(0, host_ed.size() - 1) + "\r\nx y z\r\n",
         k.ed_new, "# c\nx y z\n"},
        {"nothing stays", 22, host_ed, k.ed_new, ""},
        {"a last line without its line feed gets one", 22, host_ed + "other " + k.ed_other, k.ed_new,
         "other " + k.ed_other + "\n"},
        {"blank and short lines stay", 22, "\n\nshort line\n" + host_ed, k.ed_new, "\n\nshort line\n"},
        {"ECDSA curves are different algorithms", 22, "example " + k.p384 + "\nexample " + k.rsa + "\n", k.p256,
         "example " + k.p384 + "\nexample " + k.rsa + "\n"},
        {"an empty file", 22, "", k.ed_new, ""},
        {"hosts that only look like the host stay", 22,
         "example.org " + k.ed_old + "\nexampleX " + k.ed_old + "\nexampl " + k.ed_old + "\n[example]:2222 " +
             k.ed_old + "\n" + host_ed + "example,other " + k.ed_old + "\nother,example " + k.ed_other + "\n",
         k.ed_new,
         "example.org " + k.ed_old + "\nexampleX " + k.ed_old + "\nexampl " + k.ed_old + "\n[example]:2222 " +
             k.ed_old + "\n"},
        {"on port 2222 other ports and the bare name stay", 2222,
         "[example]:22222 " + k.ed_old + "\n[example]:222 " + k.ed_old + "\n[example]:2222," + "other " + k.ed_old +
             "\nexample " + k.ed_old + "\n",
         k.ed_new, "[example]:22222 " + k.ed_old + "\n[example]:222 " + k.ed_old + "\nexample " + k.ed_old + "\n"},
        {"hashed entries of other hosts or of other lengths stay", 22,
         foreign_hashes + hashed_name("example") + " " + k.ed_old + "\n", k.ed_new, foreign_hashes},
    };
    for (const auto& c : cases) {
        // Labels any failure below with the case's description.
        SCOPED_TRACE(c.what);
        // Each case gets its own folder, so no case sees another case's file.
        test::TempDir dir;
        const auto file = dir.path() / "known_hosts";
        test::write_text(file, c.before);
        auto done = session::ssh::replace_known_host_key(file, "example", c.port, c.new_key);
        ASSERT_TRUE(done) << done.error();
        // Port 22 is written as the bare name and other ports as "[name]:port", the forms the
        // cases' lines use.
        const std::string name = c.port == 22 ? "example" : "[example]:" + std::to_string(c.port);
        // The learning step puts a line feed first when the file does not end in one (an empty
        // file included).
        const std::string lead = c.after.empty() || c.after.back() != '\n' ? "\n" : "";
        EXPECT_EQ(test::read_text(file), c.after + lead + name + " " + c.new_key + "\n");
    }
}

// Every failure returns an error with some text and leaves the file exactly as it was, or still
// absent.
TEST(AcceptKey, KnownHostsRewriteFailuresLeaveTheFileAlone) {
    const Keys& k = keys();
    struct Case {
        const char* what;
        std::string before;  // empty: no file
        std::string new_key;
    };
    const std::vector<Case> cases = {
        {"the file was deleted", "", k.ed_new},
        {"the new key is empty", "example " + k.ed_old + "\n", ""},
        {"the new key is not a key", "example " + k.ed_old + "\n", "ssh-ed25519 bm90IGEga2V5"},
        {"a line of the host holds no key", "example ssh-ed25519 AAAA!!!!\n", k.ed_new},
        {"not UTF-8", "# \xff\nexample " + k.ed_old + "\n", k.ed_new},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const auto file = dir.path() / "known_hosts";
        // An empty `before` means no file is written at all, which is how the "deleted" case is
        // made.
        if (!c.before.empty()) test::write_text(file, c.before);
        auto done = session::ssh::replace_known_host_key(file, "example", 22, c.new_key);
        ASSERT_FALSE(done);
        EXPECT_FALSE(done.error().empty());
        // A failed call must neither create a missing file nor remove an existing one.
        EXPECT_EQ(fs::exists(file), !c.before.empty());
        if (!c.before.empty()) {
            EXPECT_EQ(test::read_text(file), c.before);
        }
    }
    test::TempDir dir;
    // The error for a missing file carries the system's "No such file" text rather than a message
    // of its own.
    EXPECT_NE(session::ssh::replace_known_host_key(dir.path() / "missing", "example", 22, k.ed_new)
                  .error()
                  .find("No such file"),
              std::string::npos);

    // A named pipe in its place is refused at once, never waited on.
    const auto pipe = dir.path() / "pipe";
    // The test ends only if the call returns: opening a named pipe for reading would otherwise
    // block waiting for a writer.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto done = session::ssh::replace_known_host_key(pipe, "example", 22, k.ed_new);
    ASSERT_FALSE(done);
    // The pipe is left as a pipe, not replaced by a regular file.
    EXPECT_EQ(fs::status(pipe).type(), fs::file_type::fifo);

    // A file too large to be read whole, or with a line too long to be one, is not taken in:
    // the card says why and the file keeps every byte.
    const auto huge = dir.path() / "huge";
    // 64 << 30 bytes is 64 GiB, far over the 128 MiB limit named in the expected error.
    const std::uintmax_t huge_size = std::uintmax_t{64} << 30;
    test::make_sparse_file(huge, huge_size);
    EXPECT_EQ(session::ssh::replace_known_host_key(huge, "example", 22, k.ed_new),
              std::unexpected(std::string("file is larger than 128 MiB")));
    // The size is checked afterwards to show that the file was not cut or rewritten.
    EXPECT_EQ(fs::file_size(huge), huge_size);
    const auto long_line = dir.path() / "long-line";
    // 70000 'A's exceed 64 KiB (65536 bytes). The host's line comes before the long line, so the
    // whole file is checked before anything is written.
    const std::string text = "example " + k.ed_old + "\nother " + std::string(70000, 'A') + "\n";
    test::write_text(long_line, text);
    EXPECT_EQ(session::ssh::replace_known_host_key(long_line, "example", 22, k.ed_new),
              std::unexpected(std::string("a line is longer than 64 KiB")));
    EXPECT_EQ(test::read_text(long_line), text);
}

namespace {

// An app on the changed-key card for a server on 127.0.0.1 port 1.
struct PromptFixture {
    test::AppHarness h;
    fs::path file;

    // When the harness cannot build the app it returns at once with the fixture half set up, and
    // the test's ASSERT on ready() stops there.
    explicit PromptFixture(bool was_connecting, const std::string& ssh = "") {
        if (!h.make(test::app_config("[ssh]\n" + ssh + "\n"))) return;  // each test stops on ready()
        auto& app = *h.app;
        file = h.app_dir() / "known_hosts";
        fs::create_directories(file.parent_path());
        test::write_text(file, "# kept\n[127.0.0.1]:1 " + keys().ed_old + "\n127.0.0.1 " + keys().ed_old + "\n");
        session::KeyChange change{file.string(), 1, "SHA256:old", "SHA256:new", keys().ed_new};
        // The controller is put straight on the card. With accept_at 60 s ahead, the timed
        // acceptance cannot fire unless a test moves it. was_connecting decides which login
        // continues: the typed form (Connecting) or the remembered one (Reconnecting).
        app.controller.state = state::HostKeyPrompt{.offered_fingerprint = "SHA256:new",
                                                    .change = change,
                                                    .error = std::nullopt,
                                                    .accept_at = shell::Clock::now() + 60s,
                                                    .was_connecting = was_connecting};
    }
    shell::ShellApp& app() { return *h.app; }
    // Presses accept and lets the frames run until the key is written and its end handled.
    void accept() {
        app().controller.accept_host_key();
        // frames_until drives frames until the background write is finished and its result
        // handled.
        EXPECT_TRUE(h.frames_until([&] { return !app().controller.accepting_key(); }));
    }
    bool on_card() const { return std::holds_alternative<state::HostKeyPrompt>(h.app->controller.state); }
    state::HostKeyPrompt& prompt() { return std::get<state::HostKeyPrompt>(h.app->controller.state); }
    std::string expected_file() const {
        return "# kept\n127.0.0.1 " + keys().ed_old + "\n[127.0.0.1]:1 " + keys().ed_new + "\n";
    }
};

}  // namespace

TEST(AcceptKey, FromTheFormTheLoginGoesOnWithTheTypedValues) {
    PromptFixture f(true);
    ASSERT_TRUE(f.h.ready());
    // The surrounding spaces in the server text still lead on to Connecting below.
    f.app().controller.form.server = " 127.0.0.1:1 ";
    f.app().controller.form.username = "bob";
    f.app().controller.form.password.assign("typed");
    // A remembered login elsewhere must not decide the server.
    f.app().controller.saved = shell::SavedSetup{.server = "elsewhere:2", .username = "eve", .kiosk_pin = std::nullopt};
    f.accept();
    EXPECT_TRUE(std::holds_alternative<state::Connecting>(f.app().controller.state));
    EXPECT_TRUE(f.app().controller.current_session);
    // Continuing the login leaves the typed password in the form.
    EXPECT_EQ(f.app().controller.form.password.view(), "typed");
    EXPECT_EQ(test::read_text(f.file), f.expected_file());
}

TEST(AcceptKey, OtherwiseTheRememberedLoginReconnects) {
    PromptFixture f(false);
    ASSERT_TRUE(f.h.ready());
    f.app().controller.saved = shell::SavedSetup{.server = "127.0.0.1:1", .username = "bob", .kiosk_pin = std::nullopt};
    // The remembered password is what lets the continuation reconnect instead of falling back to
    // the form.
    f.app().controller.remembered_password.emplace("pw");
    f.accept();
    EXPECT_TRUE(std::holds_alternative<state::Reconnecting>(f.app().controller.state));
    EXPECT_TRUE(f.app().controller.current_session);
    EXPECT_EQ(test::read_text(f.file), f.expected_file());

    // The key is on file; without a password the continuation itself returns to the form.
    PromptFixture g(false);
    ASSERT_TRUE(g.h.ready());
    g.app().controller.saved = shell::SavedSetup{.server = "127.0.0.1:1", .username = "bob", .kiosk_pin = std::nullopt};
    g.accept();
    EXPECT_TRUE(std::holds_alternative<state::LoginScreen>(g.app().controller.state));
    EXPECT_EQ(test::read_text(g.file), g.expected_file());
}

TEST(AcceptKey, AFailureStaysOnTheCardWithoutATimedRetry) {
    PromptFixture f(true);
    ASSERT_TRUE(f.h.ready());
    f.app().controller.form.server = "127.0.0.1:1";
    f.app().controller.form.username = "bob";
    // Removing the file makes the rewrite fail with the system's missing-file text.
    fs::remove(f.file);
    f.accept();
    ASSERT_TRUE(f.on_card());
    ASSERT_TRUE(f.prompt().error);
    EXPECT_NE(f.prompt().error->find("No such file"), std::string::npos) << *f.prompt().error;
    // The timed acceptance is cleared on failure, so the card waits for another press instead of
    // retrying by itself.
    EXPECT_FALSE(f.prompt().accept_at);
    EXPECT_FALSE(f.app().controller.current_session);

    // Pressing accept again tries again, and a later failure replaces the text.
    f.app().controller.form.server = "[::1";
    f.accept();
    EXPECT_EQ(f.prompt().error, "missing ] in server");

    f.app().controller.form.server = "127.0.0.1:1";
    // An empty file takes the leading line feed, since it does not end in '\n'.
    test::write_text(f.file, "");
    f.accept();
    EXPECT_TRUE(std::holds_alternative<state::Connecting>(f.app().controller.state));
    EXPECT_EQ(test::read_text(f.file), "\n[127.0.0.1]:1 " + keys().ed_new + "\n");
}

TEST(AcceptKey, OnlyAChangedKeyIsAccepted) {
    PromptFixture f(true);
    ASSERT_TRUE(f.h.ready());
    const std::string before = test::read_text(f.file);
    // A key outside the configured fingerprints.
    f.prompt().change.reset();
    f.app().controller.accept_host_key();
    ASSERT_TRUE(f.on_card());
    EXPECT_FALSE(f.prompt().error);
    // Another state.
    f.app().controller.state = state::Running{};
    f.app().controller.accept_host_key();
    EXPECT_TRUE(std::holds_alternative<state::Running>(f.app().controller.state));
    EXPECT_EQ(test::read_text(f.file), before);
}

TEST(AcceptKey, TheTimedAcceptanceRunsFromTheFrame) {
    PromptFixture f(false);
    ASSERT_TRUE(f.h.ready());
    f.app().controller.saved = shell::SavedSetup{.server = "127.0.0.1:1", .username = "bob", .kiosk_pin = std::nullopt};
    f.app().controller.remembered_password.emplace("pw");
    // A deadline already past makes the next frame start the acceptance itself.
    f.prompt().accept_at = shell::Clock::now() - 1ms;
    f.h.frame();
    EXPECT_TRUE(f.h.frames_until([&] { return !f.app().controller.accepting_key(); }));
    EXPECT_TRUE(std::holds_alternative<state::Reconnecting>(f.app().controller.state));
    EXPECT_EQ(test::read_text(f.file), f.expected_file());
}

TEST(AcceptKey, TheRewriteRunsWhileTheWindowGoesOnDrawing) {
    // A known-hosts file of some 50 MB takes a while to write and flush. Accepting starts the
    // rewrite and returns; the card stays, without its countdown, until a frame finds the file
    // written and the login goes on.
    PromptFixture f(true);
    ASSERT_TRUE(f.h.ready());
    test::fill_form(f.app().controller, "127.0.0.1:1", "bob", "typed");
    std::string others;
    // Adds host lines until they reach 50 MiB (50 << 20 = 52,428,800 bytes).
    for (std::size_t i = 0; others.size() < (std::size_t{50} << 20); ++i) {
        others += "host" + std::to_string(i) + ".example " + keys().ed_other + "\n";
    }
    const std::string before = test::read_text(f.file);
    test::write_text(f.file, before + others);
    auto& controller = f.app().controller;
    // accept_host_key returns while the write is still running, so the checks below see the
    // pending state.
    controller.accept_host_key();
    EXPECT_TRUE(controller.accepting_key());
    ASSERT_TRUE(f.on_card());
    EXPECT_FALSE(f.prompt().accept_at) << "the timed acceptance does not fire again meanwhile";
    EXPECT_FALSE(f.prompt().error);
    EXPECT_FALSE(controller.current_session);
    // Pressing again while it runs starts nothing more.
    controller.accept_host_key();
    EXPECT_TRUE(controller.accepting_key());
    int frames = 0;
    ASSERT_TRUE(f.h.frames_until([&] {
        ++frames;
        return !controller.accepting_key();
    }));
    // At least one frame ran while the write was pending, so the window was not blocked.
    EXPECT_GE(frames, 1);
    EXPECT_TRUE(std::holds_alternative<state::Connecting>(controller.state));
    EXPECT_TRUE(controller.current_session);
    EXPECT_EQ(test::read_text(f.file),
              "# kept\n127.0.0.1 " + keys().ed_old + "\n" + others + "[127.0.0.1]:1 " + keys().ed_new + "\n");
}

TEST(AcceptKey, ACardLeftWhileTheKeyIsWrittenDoesNotGoOn) {
    PromptFixture f(true);
    ASSERT_TRUE(f.h.ready());
    test::fill_form(f.app().controller, "127.0.0.1:1", "bob", "typed");
    auto& controller = f.app().controller;
    controller.accept_host_key();
    ASSERT_TRUE(controller.accepting_key());
    controller.back_to_login(std::nullopt);  // Cancel on the card
    ASSERT_TRUE(f.h.frames_until([&] { return !controller.accepting_key(); }));
    // The continuation sees that the card was left and does not start a login, so the state stays
    // on the login screen.
    EXPECT_TRUE(std::holds_alternative<state::LoginScreen>(controller.state));
    EXPECT_FALSE(controller.current_session);
    EXPECT_EQ(test::read_text(f.file), f.expected_file()) << "the key is on file all the same";
}
