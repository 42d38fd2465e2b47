#include "shell/app/shell_controller.hpp"

namespace quill::shell {

namespace {

// The password store: a file in the per-user folder only when the configuration asks for
// unprotected stored passwords and the folder is known; otherwise they live for the run alone.
// The key that seals them is only used from a data folder of the user's alone; without one,
// nothing is sealed, so nothing new is written to the file.
std::unique_ptr<CredentialStore> make_store(const config::Config& settings,
                                            const std::optional<std::filesystem::path>& data_dir,
                                            std::vector<RefusedFolder>& refused) {
    const auto& ssh = settings.ssh;
    if (ssh && ssh->credentials == config::CredentialsMode::Unsafe && data_dir) {
        return std::make_unique<FileStore>(*data_dir / credentials_file_name,
                                           platform::DataProtection(key_file(settings.app.id, refused)));
    }
    return std::make_unique<MemoryStore>();
}

// The remembered login is only read for an SSH app with a per-user folder.
std::optional<SavedSetup> read_saved(const config::Config& settings,
                                     const std::optional<std::filesystem::path>& data_dir) {
    if (settings.ssh && data_dir) return read_setup(*data_dir);
    return std::nullopt;
}

}  // namespace

ShellController::ShellController(platform::Runtime& runtime, config::Config settings_, bool kiosk_,
                                 std::function<void()> wake_)
    : settings(std::move(settings_)),
      kiosk(kiosk_),
      wake(std::move(wake_)),
      data_dir(user_folder(settings.app.id, refused_folders)),
      screen(term::new_grid(first_grid_size(settings.terminal).rows, first_grid_size(settings.terminal).cols)),
      saved(read_saved(settings, data_dir)),
      store(make_store(settings, data_dir, refused_folders)),
      runtime_(runtime) {
    // What writes cut short by a kill or a crash left in the folders goes first.
    // A refused key folder is reported by the store, which uses it; here it is only skipped.
    std::vector<RefusedFolder> skipped;
    remove_stale_copies(data_dir, key_file(settings.app.id, skipped));
    reset_login_form();
}

void ShellController::start_automatically(std::optional<StartedProgram> started) {
    if (settings.local && started) {
        current_session = std::move(started->session);
        started->wake.connect(wake);
        state = state::Running{};
    } else if (settings.local) {
        restart_local();
    } else if (can_auto_login()) {
        reconnect(state::Reconnecting{});
    }
}

void ShellController::answer_trust_question(bool trust) {
    if (!pending_question) return;
    TrustQuestion question = std::move(*pending_question);
    pending_question.reset();
    question.reply.send(trust);
}

FrameNeed ShellController::retry_now(Instant now) {
    FrameNeed need;
    if (auto* interrupted = std::get_if<state::Interrupted>(&state)) {
        interrupted->retry_at = now;
        need.at_once();
    } else if (auto* lost = std::get_if<state::ConnectionLost>(&state)) {
        lost->retry_at = now;
        need.at_once();
    } else if (std::holds_alternative<state::HostKeyPrompt>(state)) {
        resume_after_key_decision();
    }
    return need;
}

void ShellController::resume_after_key_decision() {
    const auto* prompt = std::get_if<state::HostKeyPrompt>(&state);
    if (prompt != nullptr && prompt->was_connecting) {
        connect();
    } else {
        reconnect(state::Reconnecting{});
    }
}

void ShellController::send_input(std::string_view bytes) {
    if (!bytes.empty() && current_session && current_session->input) current_session->input->write_text(bytes);
}

void ShellController::resize_grid(term::GridSize size) {
    if (current_session && current_session->input) current_session->input->resize(size.cols, size.rows);
}

void ShellController::install_fresh_screen() {
    screen = term::new_grid(screen.rows, screen.cols);
    term_parser_ = term::TermParser{};
    mouse.reset();
}

const std::string* ShellController::fixed_server() const {
    if (settings.ssh && settings.ssh->server) return &*settings.ssh->server;
    return nullptr;
}

std::uint16_t ShellController::default_port() const { return settings.ssh ? settings.ssh->port : 22; }

}  // namespace quill::shell
