// A curses program with keypad mode on, in a real window under a virtual display: the keys typed
// on the physical keyboard and tapped on the on-screen keyboard reach it as the key codes curses
// gives under xterm (KEY_UP 259, KEY_DOWN 258, KEY_HOME 262, KEY_END 360, KEY_F(1) 265), which
// it only does when the keys come in their application-mode forms.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/files.hpp"
#include "support/frame_log.hpp"
#include "support/keyboard_geometry.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "support/window_environment.hpp"

// Xlib's names are macros: it comes after the project's headers.
#include "support/xvfb.hpp"

using namespace quill;
using test::wait_until;
using namespace std::chrono_literals;

namespace {

class CursesKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start";
        x_.emplace(xvfb_.display());
        ASSERT_TRUE(x_->ok());
        auto env = test::window_environment(xvfb_.display(), home_.path(), home_.path() / "dump", frames_.file());
        env["QUILL_TEST_MARKER"] = codes_file().string();
        process_ = std::make_unique<test::Process>(
            std::vector<std::string>{std::string(QUILL_BINARY_DIR) + "/tests/apps/test_curses_keys"}, env);
        auto w = x_->wait_for_window("CursesKeys");
        ASSERT_TRUE(w);
        window_ = w->id;
        width_ = w->width;
        height_ = w->height;
        ASSERT_TRUE(wait_until([&] { return codes() == std::vector<std::string>{"ready"}; }, 30s)) << "no curses program";
        // The program's keypad mode has reached the window once it rests.
        ASSERT_TRUE(frames_.wait_for_rest());
    }

    void TearDown() override {
        if (!process_) return;
        x_->close(window_);
        process_->finish(20s);
    }

    std::filesystem::path codes_file() const { return home_.path() / "codes"; }
    std::vector<std::string> codes() const { return test::lines_of(test::read_text(codes_file())); }

    void xdotool(const std::string& args) {
        test::run_command("DISPLAY=" + xvfb_.display() + " xdotool " + args + " 2>/dev/null");
    }
    // Held until the program has read it, then released (the toolkit reads keys as it draws,
    // so a press and release between two frames could be lost).
    void key(const std::string& name) {
        const std::size_t seen = codes().size();
        xdotool("keydown " + name);
        EXPECT_TRUE(wait_until([&] { return codes().size() > seen; }, 10s)) << "nothing read for " << name;
        xdotool("keyup " + name);
    }
    void tap(std::pair<int, int> at) {
        xdotool("mousemove --window " + std::to_string(window_) + " " + std::to_string(at.first) + " " +
                std::to_string(at.second) + " sleep 0.2 mousedown 1 sleep 0.2 mouseup 1 sleep 0.3");
    }
    std::pair<int, int> docked_key(const std::string& text) const {
        return test::KeyboardGeometry{static_cast<float>(width_), static_cast<float>(height_ - 52 - 16)}.centre(text);
    }
    bool codes_are(const std::vector<std::string>& expected) {
        return wait_until([&] { return codes() == expected; }, 10s);
    }

    test::Xvfb xvfb_{1280, 1024};
    std::optional<test::XClient> x_;
    test::TempDir home_;
    test::FrameLog frames_{home_.path() / "frames"};
    std::unique_ptr<test::Process> process_;
    unsigned long window_ = 0;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace

TEST_F(CursesKeysTest, TypedKeysArriveAsTheirKeyCodes) {
    for (const char* name : {"Up", "Down", "Home", "End", "F1"}) key(name);
    EXPECT_TRUE(codes_are({"ready", "259", "258", "262", "360", "265"})) << test::read_text(codes_file());
}

TEST_F(CursesKeysTest, TappedKeysArriveAsTheirKeyCodes) {
    // The status bar's Keyboard button shows the docked keyboard.
    tap({width_ - 40, height_ - 26});
    ASSERT_TRUE(frames_.wait_for_rest());
    tap(docked_key("up"));
    tap(docked_key("down"));
    // Home and End are on the Shift layer where Left and Right are; Shift holds for one key.
    tap(docked_key("shift"));
    tap(docked_key("left"));
    tap(docked_key("shift"));
    tap(docked_key("right"));
    EXPECT_TRUE(codes_are({"ready", "259", "258", "262", "360"})) << test::read_text(codes_file());
}
