// Which server the texts of a login name: during a login from the form every text (the spinner,
// the trust question, the key card, the unreachable message) names the server just typed,
// trimmed alike, whatever server is remembered; a login of the remembered setup names that one.

#include <gtest/gtest.h>

#include "session/reply.hpp"
#include "shell/ui/cards.hpp"
#include "shell/ui/login_screen.hpp"
#include "support/app_harness.hpp"
#include "support/app_harness.hpp"

using namespace quill;
using test::AppHarness;
using Outcome = session::SessionOutcome;
namespace state = shell::state;

namespace {

const std::string remembered = "127.0.0.1:22710";
const std::string typed = "[::1]:22713";

// An app remembering one server while the form holds another, with `blanks` around it.
void remember_and_type(shell::ShellApp& app, const std::string& blanks) {
    app.controller.saved = shell::SavedSetup{.server = remembered, .username = "alice", .kiosk_pin = std::nullopt};
    app.controller.form.server = blanks + typed + blanks;
}

// Asks the trust question as a session does, and leaves the reply's end with the caller.
session::ReplyReceiver ask(const test::TestSession& session) {
    auto [sender, receiver] = session::reply_channel();
    session.send(session::SessionEvent::AskHostKey{"SHA256:abcdefFINGERPRINT", std::move(sender)});
    return std::move(receiver);
}

std::string trust_text(const std::string& server) { return "first time connecting to " + server + "."; }

}  // namespace

TEST(ServerNamed, ALoginFromTheFormNamesTheTypedServerEverywhere) {
    // ASCII blanks, and Unicode white space (no-break, ideographic and em spaces) around it.
    for (const std::string blanks : {" \t", "\u00a0\u3000\u2003"}) {
        SCOPED_TRACE(blanks);
        AppHarness ui(test::ssh_head);
        ASSERT_TRUE(ui.ready());
        remember_and_type(*ui.app, blanks);
        ui.app->controller.state = state::Connecting{};
        const auto session = test::attach_test_session(ui.app->controller);

        // The spinner's text.
        EXPECT_EQ(
            shell::login_view_of(ui.app->controller, ui.app->ui.fonts, ui.app->ui.show_unsafe_warning).connecting_text,
            "Connecting to " + typed + "...");

        // The trust question.
        auto reply = ask(session);
        ui.draw_frames(3);
        ASSERT_TRUE(ui.app->controller.pending_question);
        EXPECT_TRUE(test::shows("quill_host_key", trust_text(typed))) << test::drawn_text("quill_host_key");
        EXPECT_FALSE(test::shows("quill_host_key", remembered));

        // The card of a key that is not the configured one.
        session.ended(Outcome{Outcome::HostKeyMismatch{"SHA256:new"}});
        ui.draw_frames(1);
        ASSERT_TRUE(std::holds_alternative<state::HostKeyPrompt>(ui.app->controller.state));
        const auto card = shell::card_for_state(ui.app->controller, shell::Clock::now());
        ASSERT_TRUE(card);
        EXPECT_TRUE(card->body.starts_with(typed + " identified itself")) << card->body;
        EXPECT_EQ(card->body.find(remembered), std::string::npos) << card->body;

        // A server that cannot be reached.
        ui.app->controller.state = state::Connecting{};
        test::attach_test_session(ui.app->controller).ended(Outcome{Outcome::Unreachable{"timed out"}});
        ui.draw_frames(1);
        EXPECT_EQ(ui.app->controller.form.login_error, "Can't reach " + typed + ": timed out");
    }
}

TEST(ServerNamed, ALoginOfTheRememberedSetupNamesTheRememberedServer) {
    AppHarness ui(test::ssh_head);
    ASSERT_TRUE(ui.ready());
    remember_and_type(*ui.app, " ");
    ui.app->controller.state = state::Reconnecting{};
    const auto session = test::attach_test_session(ui.app->controller);
    auto reply = ask(session);
    ui.draw_frames(3);
    ASSERT_TRUE(ui.app->controller.pending_question);
    EXPECT_TRUE(test::shows("quill_host_key", trust_text(remembered))) << test::drawn_text("quill_host_key");
}
