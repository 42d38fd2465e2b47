#pragma once
// ShellApp: the window application object. It owns the configuration copy and all interface
// state (terminal screen, running session, login form, remembered login, stores, cards,
// dialogs, menu, on-screen keyboard), and is driven by the window one frame at a time:
// frame_logic first (session events, deadlines, window size), then frame_ui (drawing and input).
// Everything here runs on the window thread; only `wake` is handed to other threads.

#include <array>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/color.hpp"
#include "config/config.hpp"
#include "platform/secret.hpp"
#include "session/handle.hpp"
#include "session/reply.hpp"
#include "session/ssh/params.hpp"
#include "shell/credentials.hpp"
#include "shell/fonts.hpp"
#include "shell/local_program.hpp"
#include "shell/login_form.hpp"
#include "shell/screen_state.hpp"
#include "shell/user_files.hpp"
#include "shell/window.hpp"
#include "shell/window_size_store.hpp"
#include "shell/ui/card.hpp"
#include "shell/ui/dialog.hpp"
#include "shell/ui/menu_state.hpp"
#include "shell/ui/on_screen_keyboard.hpp"
#include "term/input/frame_input.hpp"
#include "term/input/mouse_tracker.hpp"
#include "term/parser.hpp"
#include "term/screen.hpp"

struct ImFont;

namespace quill::platform {
class Runtime;
}

namespace quill::shell {

// A notice above the window's content, until the user closes it.
struct Banner {
    std::string text;
    bool on_login_screen = false;  // also shown with the login form up
};

// An open trust question for an unknown server key.
struct TrustQuestion {
    std::string fingerprint;
    session::ReplySender reply;  // dropping it unanswered refuses
};

// Width and height of one terminal cell in points; zero until measured.
struct CellSize {
    float width = 0;
    float height = 0;
    bool measured() const { return width > 0 && height > 0; }
};

class ShellApp final : public WindowApp {
public:
    // Built by the window once it and its drawing context exist; never fails. Sets up the
    // toolkit's style and fonts in the current toolkit context: `fonts` when given (the first
    // stage, prebuilt), else every face at once.
    static std::unique_ptr<ShellApp> create(WindowContext& window, platform::Runtime& runtime, config::Config config,
                                            bool kiosk, std::optional<Fonts> fonts = std::nullopt,
                                            std::optional<StartedProgram> started = std::nullopt);
    ~ShellApp() override;

    // WindowApp
    void frame(WindowContext& window, const term::FrameInput& input) override;
    void on_exit() override;

    // ---- per frame ------------------------------------------------------------------------
    void frame_logic(WindowContext& window);
    void frame_ui(WindowContext& window, const term::FrameInput& input);
    // After each frame until it is done: builds the faces the first frames did without, once the
    // start has settled.
    void start_later_fonts(WindowContext& window);

    // ---- screen states --------------------------------------------------------------------
    void pump_session_events(WindowContext& window);
    void handle_session_event(session::SessionOutcome outcome);
    void enter_host_key_prompt(std::optional<session::KeyChange> change, std::string offered_fingerprint,
                               bool was_connecting);
    void back_to_login(std::optional<std::string> message);
    bool can_auto_login() const;
    std::string server_text() const;
    void restart_local();

    // ---- connecting and the remembered login ---------------------------------------------
    void connect();
    std::expected<session::ssh::SshParams, std::string> build_ssh_params(std::string_view server,
                                                                         std::string_view username,
                                                                         platform::Secret password, bool login_shell);
    void reconnect(ScreenState next);
    void forget_password();
    void save_login();
    void accept_host_key();
    // Refills the form from `saved` and the configuration.
    void reset_login_form();

    // ---- menu, dialogs, on-screen keyboard -------------------------------------------------
    std::vector<MenuEntry> menu_entries() const;
    // Opens `dialog`, replacing (and wiping) any open one.
    void open_dialog(Dialog next);
    void perform_logout();
    void route_screen_key(const OnScreenKey& key);
    // Step 9 of the frame: draws the open context menu, applies its closing rules and actions.
    void draw_context_menu(const term::FrameInput& input);
    void act_on_menu_entry(MenuEntry chosen);
    // The login form's remembered field takes the keys again, once nothing above the form (a
    // menu, a dialog, a question) takes them; a tap on the status bar or the menu took them.
    void return_focus_to_form();
    // Step 11 of the frame: draws the open logout or PIN dialog and applies its result.
    void draw_dialog(const term::FrameInput& input);

    // ---- helpers for the frame code --------------------------------------------------------
    // Installs a fresh screen of the current grid size and resets the tokenizer and the mouse.
    void install_fresh_screen();
    // The fixed server of [ssh], when set.
    const std::string* fixed_server() const;
    // The default port: [ssh] port, else 22.
    std::uint16_t default_port() const;

    // ---- fields, in their order --------------------------------------------------------------
    platform::Runtime& runtime;
    term::TermScreen screen;
    ImFont* terminal_font = nullptr;
    CellSize cell_size;
    term::MouseTracker mouse;
    std::optional<session::SessionHandle> session;
    quill::config::Config config;
    term::TermParser term_parser;
    LoginForm form;
    std::vector<Banner> banners;
    std::optional<std::filesystem::path> data_dir;
    std::optional<SavedSetup> saved;
    std::optional<platform::Secret> remembered_password;
    std::optional<TrustQuestion> pending_question;
    std::optional<OnScreenKeyboard> keyboard;
    std::optional<WindowSizeStore> window_size;  // absent: off
    ScreenState state = state::LoginScreen{};
    Dialog dialog;
    std::function<void()> wake;
    std::unique_ptr<CredentialStore> store;
    quill::config::Color default_fg;
    quill::config::Color default_bg;
    MenuState menu;
    bool kiosk = false;
    bool show_unsafe_warning = false;
    bool close_requested = false;

    Fonts fonts;  // the faces built at construction
    std::optional<std::chrono::steady_clock::time_point> later_fonts_at;  // when the later faces are due

private:
    ShellApp(platform::Runtime& runtime, quill::config::Config config, bool kiosk);
};

}  // namespace quill::shell
