#pragma once
// A ShellApp for one test, built headless from a configuration text with its per-user folders in
// a temporary place: frames of its logic alone or of its whole drawing, clicks on what it drew,
// and sessions whose events the test sends itself through a real event channel or whose input
// records what the app wrote.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "platform/runtime.hpp"
#include "session/event_channel.hpp"
#include "session/handle.hpp"
#include "shell/ui/shell_app.hpp"
#include "shell/host/toolkit_rest.hpp"
#include "shell/ui/keyboard_panel.hpp"
#include "support/drawn_text.hpp"
#include "support/env.hpp"
#include "support/headless_ui.hpp"
#include "support/process.hpp"
#include "support/ui_probe.hpp"

namespace quill::test {

// The configuration text of a small app; `sections` is appended after [app].
inline std::string app_config(const std::string& sections, const std::string& id = "test.quill.Shell") {
    return "[app]\nname = \"Shell Test\"\nid = \"" + id + "\"\nbinary = \"shell-test\"\n\n" + sections;
}

// Small apps of either kind, for tests that only need one of them.
inline constexpr std::string_view ssh_app_toml = "[app]\nname = \"T\"\nid = \"test.quill.Kiosk\"\n[ssh]\n";
inline constexpr std::string_view local_app_toml =
    "[app]\nname = \"T\"\nid = \"test.quill.Kiosk\"\n[local]\nprogram = \"true\"\n";
inline const char* const app_head = "[app]\nname = \"T\"\nid = \"test.quill.Ui\"\nbinary = \"ui-test\"\n";
inline const char* const ssh_head = "[app]\nname = \"T\"\nid = \"test.quill.Ui\"\nbinary = \"ui-test\"\n[ssh]\n";

// Every write, in order; resizes are ignored.
class RecordingInput final : public session::SessionInput {
public:
    explicit RecordingInput(std::shared_ptr<std::vector<std::string>> writes) : writes_(std::move(writes)) {}
    void write(std::span<const std::uint8_t> bytes) override {
        writes_->emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    void resize(std::uint16_t, std::uint16_t) override {}

private:
    std::shared_ptr<std::vector<std::string>> writes_;
};

// The session side of a channel attached to an app: the test sends, the app receives.
struct TestSession {
    session::EventSender sender;

    void send(session::SessionEvent event) const { sender.send(std::move(event)); }
    void output(std::string_view text) const {
        send(session::SessionEvent::Output{std::vector<std::uint8_t>(text.begin(), text.end())});
    }
    void ended(session::SessionOutcome outcome) const { send(session::SessionEvent::ended(std::move(outcome))); }
};

// Replaces the controller's session with one whose events the returned sender delivers.
inline TestSession attach_test_session(shell::ShellController& controller) {
    auto [sender, receiver] = session::event_channel(controller.wake);
    controller.current_session.emplace(std::move(receiver), std::make_unique<session::NullInput>());
    return TestSession{std::move(sender)};
}

// The login form as a user fills it before pressing Connect.
inline void fill_form(shell::ShellController& controller, std::string server, std::string user,
                      std::string_view password) {
    controller.form.server = std::move(server);
    controller.form.username = std::move(user);
    controller.form.password.assign(password);
}

class AppHarness {
public:
    // A headless display of `width` x `height` points; no app yet (see make).
    explicit AppHarness(float width = 1280, float height = 800) : ui(width, height) {
        window.info = shell::WindowInfo{shell::InnerSize{width, height}};
        auto started = platform::Runtime::start(2);
        if (!started) {
            ADD_FAILURE() << started.error();
            return;
        }
        runtime_ = std::move(*started);
    }
    // The same with the app built at once; the test goes on only when ready().
    explicit AppHarness(std::string_view config_text, bool kiosk = false, float width = 1280, float height = 800)
        : AppHarness(width, height) {
        (void)make(std::string(config_text), kiosk);
    }
    ~AppHarness() {
        app.reset();
        if (runtime_) runtime_->shutdown();
    }
    AppHarness(const AppHarness&) = delete;
    AppHarness& operator=(const AppHarness&) = delete;

    // Builds the app (replacing an earlier one) from a configuration text, with the program
    // `started` before it when given; false, with the failure recorded, when the runtime did not
    // start or the text does not load.
    [[nodiscard]] bool make(const std::string& config_text, bool kiosk = false,
                            std::optional<shell::StartedProgram> started = std::nullopt) {
        app.reset();
        if (!runtime_) {
            ADD_FAILURE() << "no runtime to build the app on";
            return false;
        }
        auto cfg = config::load_config(config_text);
        if (!cfg) {
            ADD_FAILURE() << "configuration does not load: " << cfg.error().message << "\n" << config_text;
            return false;
        }
        app = shell::ShellApp::create(window, *runtime_, std::move(*cfg), kiosk, std::nullopt, std::move(started));
        return app != nullptr;
    }
    // Whether an app stands to be driven.
    bool ready() const { return app != nullptr; }

    // One frame of the logic step alone (session events, deadlines, window size). The drawing
    // step has tests of its own; here it would fit the screen to the headless display, consume
    // the form's focus request and ask for repaints of its own.
    void frame(const term::FrameInput& input = {}) {
        if (!drivable()) return;
        draw_frame(input, [this] { app->frame_logic(window); });
    }

    // Draws frames until `done` holds, at most `limit`; whether it came to hold.
    bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (!drivable() || std::chrono::steady_clock::now() > deadline) return false;
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // One whole frame, drawing included, with the keys of `input` held as the window holds them.
    void draw(const term::FrameInput& input = {}) {
        if (!drivable()) return;
        keys_.feed(input);
        ui.frame(*app, window, input);
    }
    void draw_frames(int n) {
        for (int i = 0; i < n; ++i) draw();
    }
    // A frame with `input` and the frames after it as the window loop draws them: the frame
    // after input, and on while the toolkit has work of its own left; a frame the app asks to
    // discard is drawn again at once (three times in a row at most) and not shown. `shown` runs
    // after each frame that would be put on screen. Whether the frames came to rest within
    // `limit`.
    bool draw_as_window(const term::FrameInput& input, const std::function<void()>& shown, int limit = 30) {
        constexpr int max_discarded = 3;
        int discarded = 0;
        term::FrameInput next = input;
        for (int i = 0; i < limit; ++i) {
            const int discards = window.discards;
            draw(next);
            next = {};
            discarded = window.discards != discards && discarded < max_discarded ? discarded + 1 : 0;
            const bool settling = rest_.settling();
            if (discarded == 0) shown();
            if (i > 0 && !settling && discarded == 0) return true;
        }
        return false;
    }
    // Hover, press and release frames at (x, y); `extra` goes with the release frame.
    void click(float x, float y, term::FrameInput extra = {}) {
        const term::FrameInput hover = hover_at(x, y);
        draw(hover);
        term::FrameInput press = hover;
        press.pressed[0] = true;
        draw(press);
        extra.pointer = hover.pointer;
        extra.released[0] = true;
        draw(extra);
    }
    // Clicks the label `text` drawn in window `name`; false when it is not drawn.
    bool click_text(const char* name, const std::string& text, term::FrameInput extra = {}) {
        auto g = find_drawn(name, text);
        if (!g) return false;
        click(g->pos.x + 2, g->pos.y + 4, std::move(extra));
        return true;
    }

    // An on-screen key tapped, routed as the frame routes it.
    void screen_key(const shell::OnScreenKey& key) {
        if (!drivable()) return;
        shell::route_screen_key(app->controller, app->ui.dialog, app->ui.menu, key);
    }

    // Attaches a session whose input records every write; the writes are returned.
    std::shared_ptr<std::vector<std::string>> attach_recording_session() {
        auto writes = std::make_shared<std::vector<std::string>>();
        if (!drivable()) return writes;
        app->controller.current_session.emplace(session::EventReceiver{}, std::make_unique<RecordingInput>(writes));
        return writes;
    }

    std::filesystem::path config_home() const { return home_.path() / "config"; }
    std::filesystem::path data_home() const { return home_.path() / "data"; }
    // The app's per-user folder for an app id.
    std::filesystem::path app_dir(const std::string& id = "test.quill.Shell") const { return config_home() / id; }

    // The per-user folders point into `home_` while the harness lives.
    TempDir home_;
    ScopedEnv config_env_{"XDG_CONFIG_HOME", config_home().string()};
    ScopedEnv data_env_{"XDG_DATA_HOME", data_home().string()};
    HeadlessUi ui;
    RecordingWindow window;

private:
    // Whether there is an app to drive; when its start failed, the step is recorded as a
    // failure and left out instead of reaching into what is not there.
    bool drivable() const {
        if (app) return true;
        ADD_FAILURE() << "no app to drive: it did not start";
        return false;
    }

    KeyFeeder keys_;
    shell::ToolkitRest rest_;
    std::unique_ptr<platform::Runtime> runtime_;

public:
    std::unique_ptr<shell::ShellApp> app;
};

}  // namespace quill::test
