#pragma once
// ShellApp: the window application object. It owns the two halves of the window: the headless
// controller (screen states, the session, connecting, the remembered login) and the interface
// state (faces, banners, on-screen keyboard, menu, dialog), besides the window-size saver. The
// window drives it one frame at a time: frame_logic first (session events, deadlines, window
// size), then frame_ui (drawing and input).
// Everything here runs on the window thread; only the controller's `wake` is handed to other
// threads.

#include <chrono>
#include <memory>
#include <optional>

#include "config/config.hpp"
#include "shell/host/fonts.hpp"
#include "shell/app/shell_controller.hpp"
#include "shell/ui/interface_state.hpp"
#include "shell/host/window.hpp"
#include "shell/store/window_size_store.hpp"
#include "term/input/frame_input.hpp"

namespace quill::platform {
class Runtime;
}

namespace quill::shell {

class ShellApp final : public WindowApp {
public:
    // Built by the window once it and its renderer exist; never fails. Sets up the
    // toolkit's style and fonts in the current toolkit context: `fonts` when given (the first
    // stage, prebuilt), else every face at once.
    static std::unique_ptr<ShellApp> create(WindowContext& window, platform::Runtime& runtime, config::Config config,
                                            bool kiosk, std::optional<Fonts> fonts = std::nullopt,
                                            std::optional<StartedProgram> started = std::nullopt);
    ~ShellApp() override;

    // WindowApp
    void frame(WindowContext& window, const term::FrameInput& input) override;
    bool between_frames(WindowContext& window) override;
    void on_exit() override;

    // Session events and the due deadline, the window size, and the close request.
    void frame_logic(WindowContext& window);
    // Drawing and input: the panels, the central area, the on-screen keys, the menu, the trust
    // question and the dialogs, stacked in their order.
    void frame_ui(WindowContext& window, const term::FrameInput& input);
    // After each frame until it is done: builds the faces the first frames did without, once the
    // start has settled.
    void start_later_fonts(WindowContext& window);

    ShellController controller;
    InterfaceState ui;
    std::optional<WindowSizeStore> window_size;  // absent: off
    std::optional<std::chrono::steady_clock::time_point> later_fonts_at;  // when the later faces are due

private:
    ShellApp(platform::Runtime& runtime, config::Config config, bool kiosk, std::function<void()> wake);
};

}  // namespace quill::shell
