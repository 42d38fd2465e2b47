#pragma once
// ShellApp: the window application object. It owns the configuration copy and all interface
// state, and is driven by the window one frame at a time: frame_logic first, then frame_ui.

#include <functional>
#include <memory>

#include "config/color.hpp"
#include "config/config.hpp"
#include "shell/window.hpp"

namespace quill::platform {
class Runtime;
}

namespace quill::shell {

class ShellApp final : public WindowApp {
public:
    // Built by the window once it and its drawing context exist; never fails.
    static std::unique_ptr<ShellApp> create(WindowContext& window, platform::Runtime& runtime, config::Config config,
                                            bool kiosk);

    void frame(WindowContext& window, const term::FrameInput& input) override;
    void on_exit() override;

    void frame_logic(WindowContext& window);
    void frame_ui(WindowContext& window, const term::FrameInput& input);

    const config::Config& config() const { return config_; }
    bool kiosk() const { return kiosk_; }

private:
    ShellApp(platform::Runtime& runtime, config::Config config, bool kiosk);

    platform::Runtime& runtime_;
    config::Config config_;
    bool kiosk_;
    std::function<void()> wake_;
    config::Color default_fg_;
    config::Color default_bg_;
};

}  // namespace quill::shell
