#pragma once
// A ShellApp built from a configuration text for headless tests, with its toolkit context,
// window stand-in and runtime, and a session input that records what was written to it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "platform/runtime.hpp"
#include "session/handle.hpp"
#include "support/headless_ui.hpp"
#include "support/process.hpp"

namespace quill::test {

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

struct TestApp {
    TempDir home;  // the per-user folders live here, so no test touches the real ones
    HeadlessUi ui;
    RecordingWindow window;
    std::unique_ptr<platform::Runtime> runtime;
    std::unique_ptr<shell::ShellApp> app;

    TestApp(std::string_view toml, bool kiosk) {
        ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        auto started = platform::Runtime::start(2);
        if (!started) ADD_FAILURE() << started.error();
        runtime = std::move(*started);
        auto cfg = config::load_config(toml);
        if (!cfg) ADD_FAILURE() << cfg.error().message;
        app = shell::ShellApp::create(window, *runtime, std::move(*cfg), kiosk);
    }

    // Attaches a session whose input records every write; the writes are returned.
    std::shared_ptr<std::vector<std::string>> attach_recording_session() {
        auto writes = std::make_shared<std::vector<std::string>>();
        app->session.emplace(session::EventReceiver{}, std::make_unique<RecordingInput>(writes));
        return writes;
    }
};

inline constexpr std::string_view ssh_app_toml =
    "[app]\nname = \"T\"\nid = \"test.quill.Kiosk\"\n[ssh]\n";
inline constexpr std::string_view local_app_toml =
    "[app]\nname = \"T\"\nid = \"test.quill.Kiosk\"\n[local]\nprogram = \"true\"\n";

}  // namespace quill::test
