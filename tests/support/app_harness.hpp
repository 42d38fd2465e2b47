#pragma once
// A ShellApp for one test, built headless from a configuration text with its per-user folders in
// a temporary place, and sessions whose events the test sends itself through a real event
// channel.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "platform/runtime.hpp"
#include "session/event_channel.hpp"
#include "session/handle.hpp"
#include "shell/shell_app.hpp"
#include "support/headless_ui.hpp"
#include "support/process.hpp"
#include "support/ui_probe.hpp"

namespace quill::test {

// The configuration text of a small app; `sections` is appended after [app].
inline std::string app_config(const std::string& sections, const std::string& id = "test.quill.Shell") {
    return "[app]\nname = \"Shell Test\"\nid = \"" + id + "\"\nbinary = \"shell-test\"\n\n" + sections;
}

// The session side of a channel attached to an app: the test sends, the app receives.
struct TestSession {
    session::EventSender sender;

    void send(session::SessionEvent event) const { sender.send(std::move(event)); }
    void output(std::string_view text) const {
        send(session::SessionEvent::Output{std::vector<std::uint8_t>(text.begin(), text.end())});
    }
    void ended(session::SessionOutcome outcome) const { send(session::SessionEvent::ended(std::move(outcome))); }
};

// Replaces the app's session with one whose events the returned sender delivers.
inline TestSession attach_test_session(shell::ShellApp& app) {
    auto [sender, receiver] = session::event_channel(app.wake);
    app.session.emplace(std::move(receiver), std::make_unique<session::NullInput>());
    return TestSession{std::move(sender)};
}

// Puts the named environment variables back as they were when it goes.
class EnvironmentGuard {
public:
    explicit EnvironmentGuard(std::vector<std::string> names) {
        for (auto& name : names) {
            const char* value = std::getenv(name.c_str());
            saved_.emplace_back(std::move(name), value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~EnvironmentGuard() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class AppHarness {
public:
    AppHarness() {
        ::setenv("XDG_CONFIG_HOME", config_home().c_str(), 1);
        ::setenv("XDG_DATA_HOME", data_home().c_str(), 1);
        auto started = platform::Runtime::start(2);
        if (!started) {
            ADD_FAILURE() << started.error();
            return;
        }
        runtime_ = std::move(*started);
    }
    ~AppHarness() {
        app.reset();
        if (runtime_) runtime_->shutdown();
    }
    AppHarness(const AppHarness&) = delete;
    AppHarness& operator=(const AppHarness&) = delete;

    // Builds the app (replacing an earlier one) from a configuration text.
    shell::ShellApp& make(const std::string& config_text, bool kiosk = false) {
        app.reset();
        auto cfg = config::load_config(config_text);
        if (!cfg) {
            ADD_FAILURE() << "configuration does not load: " << cfg.error().message;
            cfg = config::load_config(app_config(""));
        }
        app = shell::ShellApp::create(window, *runtime_, std::move(*cfg), kiosk);
        return *app;
    }

    // One frame of the logic step alone (session events, deadlines, window size). The drawing
    // step has tests of its own; here it would fit the screen to the headless display, consume
    // the form's focus request and ask for repaints of its own.
    void frame(const term::FrameInput& input = {}) { draw_frame(input, [this] { app->frame_logic(window); }); }

    // Draws frames until `done` holds, at most `limit`; whether it came to hold.
    bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::filesystem::path config_home() const { return home_.path() / "config"; }
    std::filesystem::path data_home() const { return home_.path() / "data"; }
    // The app's per-user folder for an app id.
    std::filesystem::path app_dir(const std::string& id = "test.quill.Shell") const { return config_home() / id; }

    platform::Runtime& runtime() { return *runtime_; }

    // The per-user folders point into `home_` while the harness lives.
    EnvironmentGuard environment_{{"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}};
    TempDir home_;
    HeadlessUi ui;
    RecordingWindow window;

private:
    std::unique_ptr<platform::Runtime> runtime_;

public:
    std::unique_ptr<shell::ShellApp> app;
};

}  // namespace quill::test
