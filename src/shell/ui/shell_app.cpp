#include "shell/ui/shell_app.hpp"

#include <imgui.h>

#include <cstdio>

#include "config/keyboard.hpp"
#include "platform/runtime.hpp"
#include "shell/ui/frame.hpp"

namespace quill::shell {

namespace {

// The size the interface's text is drawn at before the first frame has chosen a font.
float default_text_size() {
    const ImGuiIO& io = ImGui::GetIO();
    const ImFont* font =
        io.FontDefault != nullptr ? io.FontDefault : (io.Fonts->Fonts.Size > 0 ? io.Fonts->Fonts[0] : nullptr);
    if (font != nullptr && font->ConfigData != nullptr && font->ConfigData->SizePixels > 0) {
        return font->ConfigData->SizePixels * font->Scale;
    }
    if (font != nullptr && font->FontSize > 0) return font->FontSize * font->Scale;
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

// Colours and faces, and in kiosk mode touch spacing.
void set_up_toolkit(InterfaceState& ui, const config::Config& settings, bool kiosk, std::optional<Fonts> fonts) {
    ImGui::StyleColorsDark();
    apply_readable_style(ImGui::GetStyle());
    ui.fonts = fonts ? std::move(*fonts) : Fonts::install(settings.terminal.font_size);
    ui.terminal.terminal_font = ui.fonts.terminal();
    if (kiosk) apply_kiosk_spacing(ImGui::GetStyle(), default_text_size());
}

// The start-up warnings, each also written to standard error when it is added.
void add_banners(InterfaceState& ui, const config::Config& settings, const std::vector<RefusedFolder>& refused) {
    auto add = [&ui](std::string text, bool on_login_screen) {
        std::fprintf(stderr, "\twarning: %s\n", text.c_str());
        std::fflush(stderr);
        ui.banners.push_back(Banner{std::move(text), on_login_screen});
    };
    const auto& ssh = settings.ssh;
    if (settings.app.binary == config::default_app_binary()) add(name_warning, true);
    if (ssh && ssh->credentials == config::CredentialsMode::Unsafe && ssh->unsafe_warning) {
        add(settings.text.unsafe_credentials, false);
        ui.show_unsafe_warning = true;
    }
    // Nothing is kept between runs while they stand; the login screen says so too.
    for (const auto& folder : refused) add(folder.dir.string() + " is not used: " + folder.reason, true);
}

// The terminal's colours and, in kiosk mode, the hidden keyboard with no latch set.
void set_up_interface(InterfaceState& ui, const config::Config& settings, bool kiosk) {
    ui.terminal.default_fg = config::parse_color(settings.terminal.foreground);
    ui.terminal.default_bg = config::parse_color(settings.terminal.background);
    ui.terminal.cell_size = term::CellSize{};
    if (kiosk) {
        const auto& layouts = settings.kiosk;
        ui.keyboard = OnScreenKeyboard{config::parse_keyboard_layout(layouts.keyboard),
                                       config::parse_keyboard_layout(layouts.keyboard_shift),
                                       layouts.keyboard_mode,
                                       false,
                                       false,
                                       false};
    }
}

}  // namespace

ShellApp::ShellApp(platform::Runtime& runtime, config::Config config, bool kiosk, std::function<void()> wake)
    : controller(runtime, std::move(config), kiosk, std::move(wake)) {}

ShellApp::~ShellApp() = default;

std::unique_ptr<ShellApp> ShellApp::create(WindowContext& window, platform::Runtime& runtime, config::Config config,
                                           bool kiosk, std::optional<Fonts> fonts,
                                           std::optional<StartedProgram> started) {
    // The controller reads the per-user state and fills the form; the wake callback it keeps is
    // cloned into every session.
    std::unique_ptr<ShellApp> app(new ShellApp(runtime, std::move(config), kiosk, window.waker()));
    const config::Config& settings = app->controller.settings;
    set_up_toolkit(app->ui, settings, kiosk, std::move(fonts));
    add_banners(app->ui, settings, app->controller.refused_folders);
    set_up_interface(app->ui, settings, kiosk);
    // The window size is remembered only when neither kiosk mode nor the configuration fixes it.
    if (!kiosk && !settings.terminal.cols && !settings.terminal.rows)
        app->window_size.emplace(app->controller.data_dir);
    app->controller.start_automatically(std::move(started));
    return app;
}

void ShellApp::frame(WindowContext& window, const term::FrameInput& input) {
    ui.fonts.take_finished();
    frame_logic(window);
    frame_ui(window, input);
    start_later_fonts(window);
}

bool ShellApp::between_frames(WindowContext& window) {
    switch (controller.take_output_between_frames()) {
        case BetweenFrames::done: return false;
        case BetweenFrames::more_output: return true;
        case BetweenFrames::frame_needed: window.request_frame(); return false;
    }
    return false;
}

void ShellApp::frame_logic(WindowContext& window) {
    // A dialog open above the changed-key card holds its timed acceptance back.
    const FrameNeed need = controller.pump_session_events(ui.dialog.open());
    if (need.within) window.request_repaint_after(*need.within);
    // The window size, saved once it has been stable for a while.
    if (window_size) {
        if (auto again = window_size->observe(window.window_info(), Clock::now())) window.request_repaint_after(*again);
    }
    // Until the window closes, ask for it every frame.
    if (controller.close_requested) window.close();
}

void ShellApp::frame_ui(WindowContext& window, const term::FrameInput& input) { draw_frame(controller, ui, window, input); }

void ShellApp::start_later_fonts(WindowContext& window) {
    // The faces the first frames did without, once the start (the first frame, the program's
    // first output) is over, so that they take none of its time.
    constexpr auto start_settles = std::chrono::milliseconds(250);
    if (ui.fonts.complete()) return;
    const auto now = std::chrono::steady_clock::now();
    if (!later_fonts_at) {
        later_fonts_at = now + start_settles;
        window.request_repaint_after(start_settles);
    } else if (now >= *later_fonts_at) {
        ui.fonts.start_later(controller.wake);
    }
}

void ShellApp::on_exit() {
    if (window_size) window_size->save();
}

}  // namespace quill::shell
