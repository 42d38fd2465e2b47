#include <algorithm>
#include <vector>

#include "config/text.hpp"
#include "session/local/local_session.hpp"
#include "session/server_address.hpp"
#include "shell/app/connect.hpp"
#include "shell/app/output_feed.hpp"
#include "shell/app/shell_controller.hpp"

namespace quill::shell {

namespace {

using std::chrono::milliseconds;

// Countdowns on the cards advance at least this often, and a deadline is seen this soon.
constexpr milliseconds max_repaint_gap{250};

// The deadline that is waiting to fire, if any: a timed key acceptance while no dialog holds it
// back, or a resume or reinitialize while no session is attached yet.
std::optional<Instant> pending_deadline(const ShellController& controller, bool key_acceptance_held) {
    if (const auto* prompt = std::get_if<state::HostKeyPrompt>(&controller.state)) {
        if (prompt->accept_at && !key_acceptance_held) return prompt->accept_at;
        return std::nullopt;
    }
    if (controller.current_session) return std::nullopt;
    if (const auto* interrupted = std::get_if<state::Interrupted>(&controller.state)) return interrupted->retry_at;
    if (const auto* lost = std::get_if<state::ConnectionLost>(&controller.state)) return lost->retry_at;
    return std::nullopt;
}

// Whole milliseconds until `deadline`, rounded up so the frame asked for is not early.
milliseconds until(Instant now, Instant deadline) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - now);
    return std::min(left, max_repaint_gap);
}

// A timed acceptance held back by a dialog does not fire, but its card behind the dialog goes on
// counting down to it.
void count_down_held_acceptance(const ShellController& controller, bool key_acceptance_held, FrameNeed& need) {
    const auto* prompt = std::get_if<state::HostKeyPrompt>(&controller.state);
    if (!key_acceptance_held || prompt == nullptr || !prompt->accept_at || *prompt->accept_at == Instant::max()) return;
    const Instant now = Clock::now();
    if (now < *prompt->accept_at) need.by(until(now, *prompt->accept_at));
}

std::string fill(std::string_view templ, const std::vector<std::pair<std::string_view, std::string_view>>& pairs) {
    return config::fill_template(templ, pairs);
}

// The session's output for as long as a frame allows, then everything else it has queued now,
// without blocking. Output left for later asks for the next frame at once.
std::vector<session::SessionEvent> take_queued_events(std::optional<session::SessionHandle>& current,
                                                      term::TermParser& parser, term::TermScreen& screen,
                                                      FrameNeed& need) {
    if (!current) return {};
    FedOutput fed = feed_queued_output(current->events, parser, screen, Clock::now() + output_feed_budget);
    if (fed.more_queued) need.at_once();
    return std::move(fed.rest);
}

}  // namespace

Instant deadline_after(Instant now, std::uint64_t secs) {
    const auto left = Instant::max() - now;
    const auto limit = std::chrono::duration_cast<std::chrono::seconds>(left).count();
    if (limit < 0 || secs > static_cast<std::uint64_t>(limit)) return Instant::max();
    return now + std::chrono::seconds(static_cast<std::int64_t>(secs));
}

FrameNeed ShellController::pump_session_events(bool key_acceptance_held) {
    FrameNeed need;
    // Every event of the batch, in order, also those after an Ended.
    bool ended = false;
    for (auto& event : take_queued_events(current_session, term_parser_, screen, need)) {
        if (auto* output = event.get_if<session::SessionEvent::Output>()) {
            term::feed(term_parser_, screen, output->bytes);
        } else if (event.is<session::SessionEvent::Connected>()) {
            if (std::holds_alternative<state::Connecting>(state)) save_login();
            install_fresh_screen();
            state = state::Running{};
        } else if (auto* ask = event.get_if<session::SessionEvent::AskHostKey>()) {
            // A question from a session that has ended in this batch has nobody left to
            // answer: it is refused (its reply dropped) rather than shown.
            if (ended) continue;
            // An older open question is dropped unanswered, which refuses it.
            pending_question = TrustQuestion{std::move(ask->fingerprint), std::move(ask->reply)};
        } else if (auto* end = event.get_if<session::SessionEvent::Ended>()) {
            ended = true;
            handle_session_event(std::move(end->outcome));
        }
    }
    // A changed key written meanwhile, on the state the events left.
    finish_key_acceptance();

    // At most one deadline, after all events, so that it acts on the state they left.
    const auto deadline = pending_deadline(*this, key_acceptance_held);
    // A deadline that cannot be represented is never due: the card waits for its button.
    if (!deadline || *deadline == Instant::max()) {
        count_down_held_acceptance(*this, key_acceptance_held, need);
        return need;
    }
    const Instant now = Clock::now();
    if (now < *deadline) {
        need.by(until(now, *deadline));
        return need;
    }
    if (std::holds_alternative<state::HostKeyPrompt>(state)) {
        accept_host_key();
    } else {
        // Resume or reinitialize: the card stays, now with a session attached.
        ScreenState current = state;
        reconnect(std::move(current));
    }
    return need;
}

BetweenFrames ShellController::take_output_between_frames() {
    if (!current_session) return BetweenFrames::done;
    const auto until = Clock::now() + output_feed_budget;
    return feed_output_between_frames(current_session->events, term_parser_, screen, until);
}

void ShellController::handle_session_event(session::SessionOutcome outcome) {
    // The session is over; an open trust question is refused with it.
    current_session.reset();
    pending_question.reset();
    if (settings.local) return local_program_ended(outcome);
    if (settings.ssh) ssh_session_ended(outcome);
}

void ShellController::local_program_ended(const session::SessionOutcome& outcome) {
    using Outcome = session::SessionOutcome;
    const auto& text = settings.text;
    const std::string& program = settings.local->program;
    if (outcome.is<Outcome::NotFound>()) {
        state = state::ProgramError{fill(text.program_missing, {{"program", program}})};
    } else if (const auto* failed = outcome.get_if<Outcome::Failed>()) {
        state = state::ProgramError{fill(text.start_failed, {{"program", program}, {"error", failed->text}})};
    } else if (settings.local->on_exit == config::LocalExitAction::Restart) {
        restart_local();
    } else {
        close_requested = true;
    }
}

void ShellController::ssh_session_ended(session::SessionOutcome& outcome) {
    using Outcome = session::SessionOutcome;
    const auto& text = settings.text;
    const auto& ssh = *settings.ssh;
    // The login came from the form while the form is still waiting for it.
    const bool from_form = std::holds_alternative<state::Connecting>(state);
    const Instant now = Clock::now();
    const auto closed_by_server = [&] {
        back_to_login(fill(text.failed, {{"error", "the server closed the connection"}}));
    };
    const auto lost = [&] { state = state::ConnectionLost{deadline_after(now, ssh.reinit_after_secs)}; };

    std::visit(
        [&](auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Outcome::Exited>) {
                if (from_form) return closed_by_server();
                switch (ssh.on_exit) {
                    case config::SshExitAction::Close: close_requested = true; break;
                    case config::SshExitAction::Reinitialize: reconnect(state::Reconnecting{}); break;
                    case config::SshExitAction::Login: back_to_login(std::nullopt); break;
                }
            } else if constexpr (std::is_same_v<T, Outcome::Lost> || std::is_same_v<T, Outcome::NotFound>) {
                if (from_form) return closed_by_server();
                lost();
            } else if constexpr (std::is_same_v<T, Outcome::Unreachable>) {
                if (from_form) {
                    // The server the user just tried, which the remembered one need not be.
                    const std::string server = form_server(*this);
                    return back_to_login(fill(text.unreachable, {{"server", server}, {"error", value.text}}));
                }
                state = state::Interrupted{deadline_after(now, ssh.resume_every_secs)};
            } else if constexpr (std::is_same_v<T, Outcome::AuthFailed>) {
                forget_password();
                back_to_login(text.auth_failed);
            } else if constexpr (std::is_same_v<T, Outcome::HostKeyDeclined>) {
                back_to_login(text.host_key_declined);
            } else if constexpr (std::is_same_v<T, Outcome::HostKeyChanged>) {
                std::string fingerprint = value.change.offered_fingerprint;
                enter_host_key_prompt(std::move(value.change), std::move(fingerprint), from_form);
            } else if constexpr (std::is_same_v<T, Outcome::HostKeyMismatch>) {
                enter_host_key_prompt(std::nullopt, std::move(value.offered_fingerprint), from_form);
            } else if constexpr (std::is_same_v<T, Outcome::Failed>) {
                back_to_login(fill(text.failed, {{"error", value.text}}));
            }
        },
        outcome.value);
}

void ShellController::enter_host_key_prompt(std::optional<session::KeyChange> change, std::string offered_fingerprint,
                                            bool was_connecting) {
    // Only a changed key (never a key outside the configured fingerprints) is accepted by time.
    std::optional<Instant> accept_at;
    const auto& ssh = settings.ssh;
    if (ssh && ssh->changed_key_accept && ssh->changed_key_accept_after_secs != 0 && change) {
        accept_at = deadline_after(Clock::now(), ssh->changed_key_accept_after_secs);
    }
    state = state::HostKeyPrompt{std::move(offered_fingerprint), std::move(change), std::nullopt, accept_at,
                                 was_connecting};
}

void ShellController::back_to_login(std::optional<std::string> message) {
    // The session ends, and an open trust question is refused with it.
    current_session.reset();
    pending_question.reset();
    state = state::LoginScreen{};
    form.login_error = std::move(message);
    form.password.clear();
    // With the server and user name known, the password is what is left to type.
    form.focus_request = true;
    if (can_auto_login()) form.focus_field = LoginField::Password;
}

bool ShellController::can_auto_login() const {
    if (!saved || saved->username.empty()) return false;
    if (const std::string* fixed = fixed_server()) return !fixed->empty();
    return !session::trim_unicode_space(saved->server).empty();
}

std::string ShellController::server_text() const {
    if (const std::string* fixed = fixed_server()) return *fixed;
    if (saved) {
        const auto remembered = session::trim_unicode_space(saved->server);
        if (!remembered.empty()) return std::string(remembered);
    }
    return typed_server(*this);
}

void ShellController::restart_local() {
    // The old program ends before the new one starts, on a fresh screen.
    current_session.reset();
    install_fresh_screen();
    if (!settings.local) return;
    auto request = local_launch_request(
        *settings.local, settings.terminal,
        term::GridSize{static_cast<std::uint16_t>(screen.cols), static_cast<std::uint16_t>(screen.rows)});
    current_session = session::local::start_local_session(std::move(request), wake);
    state = state::Running{};
}

std::vector<MenuEntry> ShellController::menu_entries() const {
    // A local program can only be restarted.
    if (settings.local) return {MenuEntry::Restart};
    // Otherwise the remembered setup and the state decide.
    const bool login = in_login_states();
    if (saved) {
        if (login) return {MenuEntry::Logout, MenuEntry::Exit};
        return {MenuEntry::Reinitialize, MenuEntry::Logout};
    }
    if (login) return {MenuEntry::Exit};
    return {};
}

}  // namespace quill::shell
