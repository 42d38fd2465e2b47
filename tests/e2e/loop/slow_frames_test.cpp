// Taps on the docked keyboard while every frame is slow: a 3840 x 2160 kiosk whose program
// redraws its whole screen every 10 ms, so that each frame lays out and paints a full screen of
// text. A finger's taps (press, hold, release, the next key) come faster than such frames are
// drawn; each must still type its own key, once, in order, Shift included, and so must both
// clicks of a mouse double click.
//
// The program keeps every byte it reads in its marker file (QUILL_TEST_MARKER), which this test
// reads.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "config/keyboard.hpp"
#include "config/config.hpp"
#include "support/files.hpp"
#include "support/frame_log.hpp"
#include "support/keyboard_geometry.hpp"
#include "support/process.hpp"
#include "support/wait.hpp"
#include "support/window_environment.hpp"

// Xlib's names (KeyPress, KeyRelease ...) are macros: it comes after the project's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/xvfb.hpp"

using namespace quill;
using test::wait_until;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// A key of the default layout by its place, and what it types in either layer.
struct LayoutKey {
    std::size_t row = 0, index = 0;
    std::string text, shifted;
    bool shift = false;  // the Shift key itself
};

std::vector<LayoutKey> default_keys() {
    const auto normal = config::parse_keyboard_layout(config::default_keyboard_rows());
    const auto shifted = config::parse_keyboard_layout(config::default_keyboard_shift_rows());
    std::vector<LayoutKey> keys;
    for (std::size_t r = 0; r < normal.rows.size(); ++r) {
        for (std::size_t i = 0; i < normal.rows[r].size(); ++i) {
            const config::KeyToken& k = normal.rows[r][i];
            LayoutKey key{r, i, {}, {}, false};
            if (k.kind == config::KeyToken::Kind::Special) {
                key.shift = k.special == config::SpecialKey::Shift;
                key.text = std::string(config::special_key_name(k.special));
            } else {
                key.text = k.text;
                key.shifted = shifted.rows.at(r).at(i).text;
            }
            keys.push_back(std::move(key));
        }
    }
    return keys;
}

const LayoutKey& key_named(const std::string& name) {
    static const std::vector<LayoutKey> keys = default_keys();
    for (const LayoutKey& k : keys) {
        if (k.text == name) return k;
    }
    ADD_FAILURE() << "no key " << name;
    return keys.front();
}

// One run of the redrawing kiosk under its own 3840 x 2160 display.
class RedrawRun {
public:
    RedrawRun() {
        if (xvfb_.display().empty()) return;
        x_.emplace(xvfb_.display());
        auto env = test::window_environment(xvfb_.display(), home_.path(), home_.path() / "screen-dump", frames_.file());
        env["QUILL_TEST_MARKER"] = marker().string();
        process_ = std::make_unique<test::Process>(
            std::vector<std::string>{std::string(QUILL_BINARY_DIR) + "/tests/apps/test_kiosk_redraw"}, env);
    }

    bool ready() const { return process_ && x_ && x_->ok(); }

    // Waits for the window, shows the docked keyboard and waits until the program redraws into
    // the rows left to it.
    bool open_with_keyboard() {
        auto w = x_->wait_for_window("KioskRedraw");
        if (!w) return false;
        window_ = w->id;
        width_ = w->width;
        height_ = w->height;
        if (!wait_until([&] { return !frames_.frames().empty(); })) return false;
        xdotool(at(width_ - 40, height_ - 26) + " sleep 0.3 mousedown 1 sleep 0.3 mouseup 1");
        if (!wait_until([&] { return frames_.shows_window("quill_keyboard"); }, 20s)) return false;
        // The terminal lost the keyboard's rows; a moment for the program to hear of it.
        xdotool("sleep 1");
        return true;
    }

    // Taps the keys by name in one go, each held `hold_ms` and the next `gap_ms` after the
    // release, the pointer moved onto each key before its press; `clicks` presses per key (2: a
    // double click). What the program should read for them.
    std::string tap(const std::vector<std::string>& names, int hold_ms, int gap_ms, int clicks = 1) {
        std::string script;
        std::string expected;
        bool shift = false;
        const test::KeyboardGeometry geometry{static_cast<float>(width_), static_cast<float>(height_ - 52 - 16)};
        for (const std::string& name : names) {
            const LayoutKey& key = key_named(name);
            const auto [x, y] = geometry.centre(key.row, key.index);
            script += " " + at(x, y);
            for (int c = 0; c < clicks; ++c) {
                script += " mousedown 1 sleep " + secs(hold_ms) + " mouseup 1 sleep " + secs(gap_ms);
                if (key.shift) {
                    shift = !shift;
                } else {
                    expected += shift ? key.shifted : key.text;
                    shift = false;
                }
            }
        }
        xdotool(script);
        return expected;
    }

    // What the program read so far.
    std::string typed() const { return test::read_text(marker()); }
    // Waits until the program has read `expected`, or more than it, or nothing more for a while.
    std::string wait_for(const std::string& expected) const {
        std::string seen = typed();
        auto since = std::chrono::steady_clock::now();
        wait_until(
            [&] {
                const std::string now = typed();
                if (now != seen) {
                    seen = now;
                    since = std::chrono::steady_clock::now();
                }
                return seen.size() >= expected.size() || std::chrono::steady_clock::now() - since > 5s;
            },
            30s);
        return typed();
    }

    int width() const { return width_; }
    int height() const { return height_; }

private:
    void xdotool(const std::string& args) {
        test::run_command("DISPLAY=" + xvfb_.display() + " xdotool " + args + " 2>/dev/null");
    }
    std::string at(int x, int y) const {
        return "mousemove --window " + std::to_string(window_) + " " + std::to_string(x) + " " + std::to_string(y);
    }
    static std::string secs(int ms) { return std::to_string(ms / 1000) + "." + std::to_string(1000 + ms % 1000).substr(1); }
    fs::path marker() const { return home_.path() / "typed"; }

    test::Xvfb xvfb_{3840, 2160};
    std::optional<test::XClient> x_;
    test::TempDir home_;
    test::FrameLog frames_{home_.path() / "frames"};
    std::unique_ptr<test::Process> process_;
    Window window_ = 0;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace

TEST(SlowFrames, FortyQuickTapsAcrossLettersShiftAndDigitsArriveExactlyAndInOrder) {
    RedrawRun run;
    ASSERT_TRUE(run.ready());
    ASSERT_TRUE(run.open_with_keyboard()) << "the window with its keyboard";
    ASSERT_EQ(run.width(), 3840);
    // Forty taps, 60 ms held, 40 ms apart: a key the pointer leaves at once, Shift merging into
    // the next key, a press taken where the pointer went next, would each show.
    const std::vector<std::string> taps = {
        "b", "r", "o", "w", "n", "shift", "1", "2", "3", "shift", "q", "a", "z", "0", "9", "shift", "8", "shift",
        "k", "l", "p", "shift", "m", "n", "shift", "b", "1", "2", "3", "4", "5", "x", "shift", "shift", "c", "v",
        "shift", "7", "t", "y"};
    ASSERT_EQ(taps.size(), 40u);
    const std::string expected = run.tap(taps, 60, 40);
    EXPECT_EQ(run.wait_for(expected), expected);
}

TEST(SlowFrames, BothClicksOfADoubleClickOnAKeyArrive) {
    RedrawRun run;
    ASSERT_TRUE(run.ready());
    ASSERT_TRUE(run.open_with_keyboard()) << "the window with its keyboard";
    // A mouse's double click: two short presses close together, on one key after another.
    const std::string expected = run.tap({"d", "o", "u", "b", "l", "e", "4", "2"}, 20, 30, 2);
    ASSERT_EQ(expected, "ddoouubbllee4422");
    EXPECT_EQ(run.wait_for(expected), expected);
}
