// The kiosk PIN's gate: which action it stands in front of, decided in one place, and what each
// way to an action does with it; and the changed-key card's countdown, which goes on behind the
// PIN dialog that holds the timed acceptance back.

#include <gtest/gtest.h>

#include <chrono>

#include "shell/store/kiosk_pin.hpp"
#include "shell/ui/cards.hpp"
#include "shell/ui/dialogs.hpp"
#include "support/app_harness.hpp"

using namespace quill;
using namespace std::chrono_literals;
using shell::GuardedAction;

namespace {

// A remembered setup. With `with_pin`, it also carries a kiosk PIN text made by
// `make_kiosk_pin_text` from "2468".
shell::SavedSetup setup(bool with_pin) {
    shell::SavedSetup s{.server = "host", .username = "user", .kiosk_pin = std::nullopt};
    if (with_pin) s.kiosk_pin = shell::make_kiosk_pin_text("2468");
    return s;
}

}  // namespace

// Two kiosk settings times three remembered setups times three actions. Only kiosk mode with a
// saved PIN is guarded, and then `pin_guarding` yields a PIN equal to the saved `kiosk_pin` text.
TEST(PinGate, ExitLogoutAndAcceptingAKeyAskForThePinInAKioskWithOneSaved) {
    enum class Saved { Nothing, WithoutPin, WithPin };
    for (bool kiosk : {false, true}) {
        for (Saved saved : {Saved::Nothing, Saved::WithoutPin, Saved::WithPin}) {
            test::AppHarness t(test::ssh_app_toml, kiosk);
            ASSERT_TRUE(t.ready());
            if (saved != Saved::Nothing) t.app->controller.saved = setup(saved == Saved::WithPin);
            const bool guarded = kiosk && saved == Saved::WithPin;
            for (GuardedAction action : {GuardedAction::Exit, GuardedAction::Logout, GuardedAction::AcceptKey}) {
                SCOPED_TRACE(testing::Message() << "kiosk " << kiosk << ", saved " << static_cast<int>(saved)
                                                << ", action " << static_cast<int>(action));
                // Asked once per action, so all three guarded actions go through the same
                // `pin_guarding` decision.
                const auto pin = t.app->controller.pin_guarding(action);
                EXPECT_EQ(pin.has_value(), guarded);
                if (pin) {
                    EXPECT_EQ(*pin, *t.app->controller.saved->kiosk_pin);
                }
            }
        }
    }
}

// Each dialog factory reports the guarded action it stands for. A default-made Dialog reports
// none.
TEST(PinGate, EachDialogGuardsItsOwnActionAndRunsNoOther) {
    struct Case {
        const char* name;
        shell::Dialog (*open)();
        GuardedAction action;
    };
    const Case cases[] = {
        {"logout", [] { return shell::Dialog::logout_confirm(); }, GuardedAction::Logout},
        {"exit", [] { return shell::Dialog::pin_entry(shell::PinPurpose::Exit); }, GuardedAction::Exit},
        {"accept", [] { return shell::Dialog::pin_entry(shell::PinPurpose::AcceptKey); }, GuardedAction::AcceptKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.open().action(), c.action);
    }
    EXPECT_FALSE(shell::Dialog{}.action()) << "no dialog, no action";
}

// A local app with a program that is not found, in kiosk mode with a saved PIN, showing
// ProgramError. The card's Exit closes at once and opens no PIN dialog, unlike the menu's Exit
// under the same setup.
TEST(PinGate, TheProgramErrorCardsExitIsNoGuardedAction) {
    test::AppHarness t(std::string(test::app_head) + "[local]\nprogram = \"quill-no-such-program\"\n", true);
    ASSERT_TRUE(t.ready());
    t.app->controller.saved = setup(true);
    t.app->controller.current_session.reset();
    t.app->controller.state = shell::state::ProgramError{"Couldn't find it."};
    t.draw_frames(4);
    ASSERT_TRUE(t.click_text("quill_status", "Exit"));
    EXPECT_TRUE(t.app->controller.close_requested);
    EXPECT_FALSE(t.app->ui.dialog.open());
}

// Accepting a changed key is timed, with the AcceptKey PIN dialog open over the card. `accept_at`
// is either one second past or twenty seconds ahead, and in both cases nothing may be accepted
// while the dialog stays up.
TEST(PinGate, TheCardCountsDownBehindTheDialogThatHoldsTheTimedAcceptanceBack) {
    test::AppHarness t(std::string(test::ssh_app_toml) + "changed_key_accept_after_secs = 30\n", true);
    ASSERT_TRUE(t.ready());
    t.app->controller.saved = setup(true);
    t.app->controller.current_session.reset();
    session::KeyChange change{"known_hosts", 1, "SHA256:old", "SHA256:new", "not a key"};
    for (bool passed : {false, true}) {
        SCOPED_TRACE(passed ? "its time has come" : "counting");
        t.app->controller.state = shell::state::HostKeyPrompt{.offered_fingerprint = "SHA256:new",
                                                              .change = change,
                                                              .error = std::nullopt,
                                                              .accept_at = shell::Clock::now() + (passed ? -1s : 20s)};
        shell::open_dialog(t.app->ui.dialog, shell::Dialog::pin_entry(shell::PinPurpose::AcceptKey));
        t.draw_frames(3);
        // Clears the repaint requests so that only those of the next frame are checked.
        t.window.repaints.clear();
        t.draw();
        // Held back: nothing accepted, the dialog still up.
        EXPECT_FALSE(t.app->controller.accepting_key());
        EXPECT_TRUE(std::holds_alternative<shell::state::HostKeyPrompt>(t.app->controller.state));
        EXPECT_TRUE(t.app->ui.dialog.open());
        // While it counts, a frame soon enough for the card's next second is asked for.
        if (!passed) {
            bool next_second = false;
            // Any requested delay above zero and at most 1000 ms is enough for the card's next
            // second.
            for (auto delay : t.window.repaints) next_second = next_second || (delay > 0ms && delay <= 1000ms);
            EXPECT_TRUE(next_second);
        }
    }
}
