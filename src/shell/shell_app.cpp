#include "shell/shell_app.hpp"

#include <imgui.h>

#include "platform/runtime.hpp"

namespace quill::shell {

namespace {

ImVec4 to_imgui(config::Color c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

}  // namespace

ShellApp::ShellApp(platform::Runtime& runtime, config::Config config, bool kiosk)
    : runtime_(runtime),
      config_(std::move(config)),
      kiosk_(kiosk),
      default_fg_(config::parse_color(config_.terminal.foreground)),
      default_bg_(config::parse_color(config_.terminal.background)) {}

std::unique_ptr<ShellApp> ShellApp::create(WindowContext& window, platform::Runtime& runtime, config::Config config,
                                           bool kiosk) {
    std::unique_ptr<ShellApp> app(new ShellApp(runtime, std::move(config), kiosk));
    ImGui::StyleColorsDark();
    app->wake_ = window.waker();
    return app;
}

void ShellApp::frame(WindowContext& window, const term::FrameInput& input) {
    frame_logic(window);
    frame_ui(window, input);
}

void ShellApp::frame_logic(WindowContext&) {}

void ShellApp::frame_ui(WindowContext&, const term::FrameInput&) {
    // The central area, filled with the terminal's background colour.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui(default_bg_));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("quill_central", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

void ShellApp::on_exit() {}

}  // namespace quill::shell
