#pragma once
// ShellController: the window's behaviour without its drawing. It holds what the screen states,
// connecting, reconnecting, key acceptance, the remembered login and the session events change:
// the configuration copy, the terminal screen, the running session, the login form's values, the
// per-user state and the state itself. It draws nothing and needs no toolkit, so it can be driven
// by tests alone; the interface (ShellApp's other half) reads it and calls its operations.
// Everything here runs on the window thread; only `wake` is handed to other threads.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "platform/background_job.hpp"
#include "platform/secret.hpp"
#include "session/handle.hpp"
#include "session/reply.hpp"
#include "session/ssh/params.hpp"
#include "shell/store/credentials.hpp"
#include "shell/app/frame_need.hpp"
#include "shell/app/guarded_action.hpp"
#include "shell/app/local_program.hpp"
#include "shell/app/login_form.hpp"
#include "shell/app/menu_entries.hpp"
#include "shell/app/output_feed.hpp"
#include "shell/app/screen_state.hpp"
#include "shell/store/user_files.hpp"
#include "shell/store/user_folder.hpp"
#include "term/input/mouse_tracker.hpp"
#include "term/parser.hpp"
#include "term/view/geometry.hpp"
#include "term/screen.hpp"

namespace quill::platform {
class Runtime;
}

namespace quill::shell {

// An open trust question for an unknown server key.
struct TrustQuestion {
    std::string fingerprint;
    session::ReplySender reply;  // dropping it unanswered refuses
};

class ShellController {
public:
    // Reads the per-user state (folder, remembered login, password store), fills the form and
    // installs the first screen. Nothing is started yet: see start_automatically.
    ShellController(platform::Runtime& runtime, config::Config settings, bool kiosk, std::function<void()> wake);

    // The local program (the one started before the window, when there is one), or the
    // remembered login when it is complete enough.
    void start_automatically(std::optional<StartedProgram> started = std::nullopt);

    // ---- screen states --------------------------------------------------------------------
    // Session events, then the due deadline. A timed key acceptance waits while
    // `key_acceptance_held` (a dialog is open above the card). Gives when the window should draw
    // again: at once for output left queued, by the next deadline for a countdown.
    FrameNeed pump_session_events(bool key_acceptance_held);
    // Between frames: the session's output into the terminal as it comes; whether some is left
    // for right after, or an event that is not output waits for a frame.
    BetweenFrames take_output_between_frames();
    void handle_session_event(session::SessionOutcome outcome);
    void enter_host_key_prompt(std::optional<session::KeyChange> change, std::string offered_fingerprint,
                               bool was_connecting);
    void back_to_login(std::optional<std::string> message);
    bool can_auto_login() const;
    std::string server_text() const;
    void restart_local();
    // The context menu's entries for the mode, the remembered login and the state.
    std::vector<MenuEntry> menu_entries() const;

    // ---- connecting and the remembered login ---------------------------------------------
    void connect();
    std::expected<session::ssh::SshParams, std::string> build_ssh_params(std::string_view server,
                                                                         std::string_view username,
                                                                         platform::Secret password, bool login_shell);
    void reconnect(ScreenState next);
    void forget_password();
    void save_login();
    // Starts writing the changed key of the card into the known-hosts file; the login goes on
    // (or the card shows the failure) once it is written, from pump_session_events.
    void accept_host_key();
    // Whether a changed key is being written.
    bool accepting_key() const;
    // Ends the session and forgets the login (the setup too, unless the configuration keeps
    // it), back to a fresh form.
    void perform_logout();
    // Refills the form from `saved` and the configuration.
    void reset_login_form();

    // ---- what the interface asks for ---------------------------------------------------------
    // The window closes after this frame (Exit, or a confirmed Exit dialog).
    void request_close() { close_requested = true; }
    // The saved kiosk PIN text that must be typed before `action` runs; none when it runs at
    // once. In kiosk mode with a PIN remembered, Exit from the menu, Logout and accepting a
    // changed key all ask for it; the program-error card's Exit is no guarded action.
    std::optional<std::string_view> pin_guarding(GuardedAction action) const;
    // Whether the login form is up or a login from it is waiting.
    bool in_login_states() const { return shell::in_login_states(state); }
    // Answers the open trust question, which closes it; a session already gone does not listen.
    void answer_trust_question(bool trust);
    // A card's Retry now: the waiting resume or reinitialize is due at `now` (the frame it asks
    // for starts it), and on a key card the interrupted login goes again.
    FrameNeed retry_now(Instant now);
    // After a key decision, the interrupted login goes on the way it came: from the form, or
    // from the remembered setup.
    void resume_after_key_decision();
    // Bytes for the running program; none without one.
    void send_input(std::string_view bytes);
    // The terminal's grid changed to `size` cells; the running program hears of it.
    void resize_grid(term::GridSize size);

    // ---- helpers ------------------------------------------------------------------------------
    // Installs a fresh screen of the current grid size and resets the parser and the mouse.
    void install_fresh_screen();
    // The fixed server of [ssh], when set.
    const std::string* fixed_server() const;
    // The default port: [ssh] port, else 22.
    std::uint16_t default_port() const;

    // ---- fields ---------------------------------------------------------------------------------
    // Fixed at construction.
    const config::Config settings;  // the configuration copy
    const bool kiosk;
    const std::function<void()> wake;               // cloned into every session
    // The per-user folders found but not used (the folder and the key's data folder); the
    // interface shows each as a banner.
    std::vector<RefusedFolder> refused_folders;
    std::optional<std::filesystem::path> data_dir;  // the per-user folder, when it may be used

    // The terminal: replaced whole by install_fresh_screen; fitted and read by the session view.
    term::TermScreen screen;
    term::MouseTracker mouse;  // the session view's mouse reports between frames
    // The running session: started and ended by the controller; the views write its input.
    std::optional<session::SessionHandle> current_session;
    // Typed by the login screen and the on-screen keys; checked, moved out and reset here.
    LoginForm form;
    // The remembered login and passwords: changed by the controller alone.
    std::optional<SavedSetup> saved;
    std::optional<platform::Secret> remembered_password;
    std::unique_ptr<CredentialStore> store;
    // Asked by a session; answered (and so taken) by the trust question's drawing.
    std::optional<TrustQuestion> pending_question;
    // Changed by the controller's operations; a card's Retry now moves a deadline to now.
    ScreenState state = state::LoginScreen{};
    // Set by the outcome mapping and by the interface's Exit actions; the window closes.
    bool close_requested = false;

private:
    platform::Runtime& runtime_;  // where SSH sessions are spawned
    term::TermParser term_parser_;  // the parser's state, reset with every fresh screen

    // The outcome mapping of a local program and of an SSH session.
    void local_program_ended(const session::SessionOutcome& outcome);
    void ssh_session_ended(session::SessionOutcome& outcome);
    // Why the form's login cannot start, checked in order; none when it can.
    std::optional<std::string> form_refusal(std::string_view server, std::string_view username) const;
    // The server of the remembered login: the fixed one, else the remembered text trimmed.
    // Only with a remembered login.
    std::string remembered_server() const;
    // Files the password of a saved login in the store, or removes it there when the login's
    // server or user name is not remembered.
    void file_password(std::string_view server, std::string_view username, const platform::Secret& password);
    // The end of a finished key rewrite: the login goes on, or the card shows the failure.
    void finish_key_acceptance();

    // The changed key being written, and the change it was accepted for. Last, so that it is
    // released first: the rewrite runs to its end before anything else goes.
    using KeyRewrite = std::expected<void, std::string>;
    struct KeyAcceptance {
        session::KeyChange change;
        platform::BackgroundJob<KeyRewrite> job;
    };
    std::optional<KeyAcceptance> key_acceptance_;
};

}  // namespace quill::shell
