#include "shell/shell_app.hpp"

#include <imgui.h>

#include "platform/runtime.hpp"

namespace quill::shell {

ShellApp::ShellApp(platform::Runtime& runtime_, quill::config::Config config_, bool kiosk_)
    : runtime(runtime_), config(std::move(config_)), kiosk(kiosk_) {}

ShellApp::~ShellApp() = default;

std::unique_ptr<ShellApp> ShellApp::create(WindowContext& window, platform::Runtime& runtime,
                                           quill::config::Config config, bool kiosk) {
    std::unique_ptr<ShellApp> app(new ShellApp(runtime, std::move(config), kiosk));
    ImGui::StyleColorsDark();
    app->wake = window.waker();
    app->default_fg = quill::config::parse_color(app->config.terminal.foreground);
    app->default_bg = quill::config::parse_color(app->config.terminal.background);
    app->screen = term::new_grid(app->config.terminal.rows.value_or(35), app->config.terminal.cols.value_or(120));
    return app;
}

void ShellApp::frame(WindowContext& window, const term::FrameInput& input) {
    frame_logic(window);
    frame_ui(window, input);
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
