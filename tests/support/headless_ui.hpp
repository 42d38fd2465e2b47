#pragma once
// Driving the ShellApp without a window: a toolkit context with no backend, a window stand-in
// that records what the app asked of it, and frames with synthetic input. The pointer helpers
// set the toolkit's own mouse state and the frame's input record together, as the real window
// does.

#include <imgui.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/host/renderer.hpp"
#include "shell/ui/shell_app.hpp"
#include "shell/host/window.hpp"
#include "term/input/frame_input.hpp"

namespace quill::test {

// One frame: the toolkit's pointer and buttons follow `input`, then `draw` runs between the
// toolkit's NewFrame and Render. The current context must be a HeadlessUi's.
inline void draw_frame(const term::FrameInput& input, const std::function<void()>& draw) {
    ImGuiIO& io = ImGui::GetIO();
    if (!io.Fonts->IsBuilt()) {
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    if (input.pointer) io.MousePos = ImVec2(input.pointer->x, input.pointer->y);
    for (std::size_t b = 0; b < term::pointer_buttons; ++b) {
        if (input.pressed[b]) io.MouseDown[b] = true;
        if (input.released[b]) io.MouseDown[b] = false;
    }
    ImGui::NewFrame();
    draw();
    ImGui::Render();
}

// What the window would do for the app, recorded.
class RecordingWindow final : public shell::WindowContext {
public:
    std::function<void()> waker() override {
        return [count = wakes_] { ++*count; };
    }
    void request_repaint_after(std::chrono::milliseconds delay) override { repaints.push_back(delay); }
    void discard_frame() override {
        ++discards;
        request_frame();
    }
    void close() override { ++close_requests; }
    shell::WindowInfo window_info() override { return info; }

    int wakes() const { return *wakes_; }

    std::vector<std::chrono::milliseconds> repaints;
    int discards = 0;  // frames the app asked not to show
    int close_requests = 0;
    shell::WindowInfo info{shell::InnerSize{1280, 800}};

private:
    std::shared_ptr<std::atomic<int>> wakes_ = std::make_shared<std::atomic<int>>(0);
};

// A toolkit context for one test; it is the current context while it lives.
class HeadlessUi {
public:
    explicit HeadlessUi(float width = 1280, float height = 800) {
        IMGUI_CHECKVERSION();
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        shell::Renderer::declare_to(io);
        io.DisplaySize = ImVec2(width, height);
        io.DeltaTime = 1.0f / 60.0f;
    }
    ~HeadlessUi() { ImGui::DestroyContext(context_); }
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

    // One frame of `app` with `input`; the toolkit's pointer follows `input.pointer`.
    void frame(shell::ShellApp& app, shell::WindowContext& window, const term::FrameInput& input = {}) {
        draw_frame(input, [&] { app.frame(window, input); });
    }

    // A primary click at (x, y): a hover frame, a press frame and a release frame.
    void click(shell::ShellApp& app, shell::WindowContext& window, float x, float y, std::size_t button = 0) {
        term::FrameInput hover;
        hover.pointer = term::Point{x, y};
        frame(app, window, hover);
        term::FrameInput press = hover;
        press.pressed[button] = true;
        frame(app, window, press);
        term::FrameInput release = hover;
        release.released[button] = true;
        frame(app, window, release);
    }

private:
    ImGuiContext* context_ = nullptr;
};

}  // namespace quill::test
