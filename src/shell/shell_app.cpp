#include "shell/shell_app.hpp"

#include <imgui.h>

#include <cstdio>

#include "config/keyboard.hpp"
#include "platform/app_data_dir.hpp"
#include "platform/runtime.hpp"

namespace quill::shell {

namespace {

// The size the interface's text is drawn at before the first frame has chosen a font.
float default_text_size() {
    const ImGuiIO& io = ImGui::GetIO();
    const ImFont* font =
        io.FontDefault != nullptr ? io.FontDefault : (io.Fonts->Fonts.Size > 0 ? io.Fonts->Fonts[0] : nullptr);
    if (font != nullptr && font->ConfigData != nullptr && font->ConfigData->SizePixels > 0) {
        return font->ConfigData->SizePixels;
    }
    if (font != nullptr && font->FontSize > 0) return font->FontSize;
    return 13.0f;
}

// Touch-sized widgets for kiosk use: 10 x 10 between widgets, 14 x 10 inside buttons, and
// interactive widgets at least 40 points high. The toolkit keeps one style record whatever
// colour scheme is chosen (its dark and light schemes only set colours), so this one setting
// serves both. The toolkit has no minimum widget height of its own: a frame is its text plus
// twice the vertical padding, so the padding grows until a frame is 40 points high.
void apply_kiosk_spacing(ImGuiStyle& style, float text_size) {
    constexpr float min_height = 40.0f;
    style.ItemSpacing = ImVec2(10.0f, 10.0f);
    style.FramePadding = ImVec2(14.0f, 10.0f);
    if (text_size + 2 * style.FramePadding.y < min_height) style.FramePadding.y = (min_height - text_size) / 2;
}

// Readable over anything: window, card and modal fills that nothing shows through, and button
// labels with half a character (of the default text's em) of room on each side.
void apply_readable_style(ImGuiStyle& style) {
    constexpr float text_em = Fonts::ui_sizes[0];
    style.Colors[ImGuiCol_WindowBg].w = 1.0f;
    style.Colors[ImGuiCol_PopupBg].w = 1.0f;
    style.FramePadding.x = text_em / 2;
}

const char* const name_warning =
    "Please use a different binary name than quillbox! If you don't know what this is about, contact the "
    "maintainer of your application.";

// Steps 1, 2 and 5: colours, faces and, in kiosk mode, touch spacing.
void set_up_toolkit(ShellApp& app, std::optional<Fonts> fonts) {
    ImGui::StyleColorsDark();
    apply_readable_style(ImGui::GetStyle());
    app.fonts = fonts ? std::move(*fonts) : Fonts::install(app.config.terminal.font_size);
    app.terminal_font = app.fonts.terminal();
    if (app.kiosk) apply_kiosk_spacing(ImGui::GetStyle(), default_text_size());
}

// Steps 6 to 9: the per-user folder, the remembered login, the password store, the form.
void load_user_state(ShellApp& app) {
    const auto& ssh = app.config.ssh;
    app.data_dir = platform::app_data_dir(app.config.app.id);
    if (ssh && app.data_dir) app.saved = read_setup(*app.data_dir);
    if (ssh && ssh->credentials == quill::config::CredentialsMode::Unsafe && app.data_dir) {
        app.store = std::make_unique<FileStore>(*app.data_dir / "credentials",
                                                platform::DataProtection::for_app(app.config.app.id));
    } else {
        app.store = std::make_unique<MemoryStore>();
    }
    app.reset_login_form();
}

// Step 10: the start-up warnings, each also written to standard error when it is added.
void add_banners(ShellApp& app) {
    auto add = [&app](std::string text, bool on_login_screen) {
        std::fprintf(stderr, "\twarning: %s\n", text.c_str());
        std::fflush(stderr);
        app.banners.push_back(Banner{std::move(text), on_login_screen});
    };
    const auto& ssh = app.config.ssh;
    if (app.config.app.binary == quill::config::default_app_binary()) add(name_warning, true);
    if (ssh && ssh->credentials == quill::config::CredentialsMode::Unsafe && ssh->unsafe_warning) {
        add(app.config.text.unsafe_credentials, false);
        app.show_unsafe_warning = true;
    }
}

// Steps 11 to 15: colours, the first screen, the kiosk keyboard, the window-size saver and the
// quiet start state.
void set_up_terminal(ShellApp& app) {
    const auto& terminal = app.config.terminal;
    app.default_fg = quill::config::parse_color(terminal.foreground);
    app.default_bg = quill::config::parse_color(terminal.background);
    const GridSize grid = first_grid_size(terminal);
    app.screen = term::new_grid(grid.rows, grid.cols);
    app.term_parser = term::TermParser{};
    app.cell_size = CellSize{};
    app.mouse.reset();
    if (app.kiosk) {
        const auto& kiosk = app.config.kiosk;
        app.keyboard = OnScreenKeyboard{quill::config::parse_keyboard_layout(kiosk.keyboard),
                                        quill::config::parse_keyboard_layout(kiosk.keyboard_shift),
                                        kiosk.keyboard_mode,
                                        false,
                                        false,
                                        false};
    }
    if (!app.kiosk && !terminal.cols && !terminal.rows) app.window_size.emplace(app.data_dir);
    app.state = state::LoginScreen{};
}

// Step 16: the local program (the one started before the window, when there is one), or the
// remembered login when it is complete enough.
void start_automatically(ShellApp& app, std::optional<StartedProgram> started) {
    if (app.config.local && started) {
        app.session = std::move(started->session);
        started->wake.connect(app.wake);
        app.state = state::Running{};
    } else if (app.config.local) {
        app.restart_local();
    } else if (app.can_auto_login()) {
        app.reconnect(state::Reconnecting{});
    }
}

}  // namespace

ShellApp::ShellApp(platform::Runtime& runtime_, quill::config::Config config_, bool kiosk_)
    : runtime(runtime_), config(std::move(config_)), kiosk(kiosk_) {}

ShellApp::~ShellApp() = default;

std::unique_ptr<ShellApp> ShellApp::create(WindowContext& window, platform::Runtime& runtime,
                                           quill::config::Config config, bool kiosk, std::optional<Fonts> fonts,
                                           std::optional<StartedProgram> started) {
    // 3. The runtime, the configuration and the kiosk flag.
    std::unique_ptr<ShellApp> app(new ShellApp(runtime, std::move(config), kiosk));
    set_up_toolkit(*app, std::move(fonts));
    // 4. The wake callback cloned into every session.
    app->wake = window.waker();
    load_user_state(*app);
    add_banners(*app);
    set_up_terminal(*app);
    start_automatically(*app, std::move(started));
    return app;
}

void ShellApp::frame(WindowContext& window, const term::FrameInput& input) {
    fonts.take_finished();
    frame_logic(window);
    frame_ui(window, input);
    start_later_fonts(window);
}

void ShellApp::start_later_fonts(WindowContext& window) {
    // The faces the first frames did without, once the start (the first frame, the program's
    // first output) is over, so that they take none of its time.
    constexpr auto start_settles = std::chrono::milliseconds(250);
    if (fonts.complete()) return;
    const auto now = std::chrono::steady_clock::now();
    if (!later_fonts_at) {
        later_fonts_at = now + start_settles;
        window.request_repaint_after(start_settles);
    } else if (now >= *later_fonts_at) {
        fonts.start_later(wake);
    }
}

void ShellApp::on_exit() {
    if (window_size) window_size->save();
}

void ShellApp::install_fresh_screen() {
    screen = term::new_grid(screen.rows, screen.cols);
    term_parser = term::TermParser{};
    mouse.reset();
}

const std::string* ShellApp::fixed_server() const {
    if (config.ssh && config.ssh->server) return &*config.ssh->server;
    return nullptr;
}

std::uint16_t ShellApp::default_port() const { return config.ssh ? config.ssh->port : 22; }

}  // namespace quill::shell
