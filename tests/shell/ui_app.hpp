#pragma once
// A ShellApp of a given configuration drawn headless, with the helpers the window tests of the
// frame, login screen and cards share: frames with keys and text, finding a drawn label and
// clicking it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/config.hpp"
#include "platform/runtime.hpp"
#include "support/headless_ui.hpp"
#include "support/process.hpp"
#include "support/drawn_text.hpp"

namespace quill::test {

inline const char* const app_head = "[app]\nname = \"T\"\nid = \"test.quill.Ui\"\nbinary = \"ui-test\"\n";
inline const char* const ssh_head = "[app]\nname = \"T\"\nid = \"test.quill.Ui\"\nbinary = \"ui-test\"\n[ssh]\n";

class UiApp {
public:
    // A display of `width` x `height` points.
    explicit UiApp(const std::string& toml, bool kiosk = false, float width = 1280, float height = 800)
        : ui_(width, height) {
        window.info = shell::WindowInfo{shell::InnerSize{width, height}};
        // The per-user folders live in the test's own place.
        ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
        auto rt = platform::Runtime::start(2);
        EXPECT_TRUE(rt);
        if (rt) runtime_ = std::move(*rt);
        auto cfg = config::load_config(toml);
        EXPECT_TRUE(cfg) << toml;
        if (cfg && runtime_) app = shell::ShellApp::create(window, *runtime_, *cfg, kiosk);
    }
    ~UiApp() { app.reset(); }

    void frame(const term::FrameInput& in = {}) {
        keys_.feed(in);
        ui_.frame(*app, window, in);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Hover, press and release frames at (x, y); `extra` goes with the release frame.
    void click(float x, float y, term::FrameInput extra = {}) {
        term::FrameInput hover;
        hover.pointer = term::Point{x, y};
        frame(hover);
        term::FrameInput press = hover;
        press.pressed[0] = true;
        frame(press);
        extra.pointer = hover.pointer;
        extra.released[0] = true;
        frame(extra);
    }
    // Clicks the label `text` drawn in window `name`; false when it is not drawn.
    bool click_text(const char* name, const std::string& text, term::FrameInput extra = {}) {
        auto g = find_drawn(name, text);
        if (!g) return false;
        click(g->pos.x + 2, g->pos.y + 4, std::move(extra));
        return true;
    }

    TempDir home_;
    RecordingWindow window;
    std::unique_ptr<shell::ShellApp> app;

private:
    HeadlessUi ui_;
    KeyFeeder keys_;
    std::unique_ptr<platform::Runtime> runtime_;
};

}  // namespace quill::test
