// The window loop from end to end, on a kiosk test app under a virtual display: every tap of a
// finger arrives, the effect of a click is on screen without any further input, a new state card
// is in the first frame shown after the session ends, and clicks land where the pointer is after
// the window was moved with no window manager to tell it.
//
// The app's test aids say what it drew: the screen dump (QUILL_TEST_SCREEN_DUMP) its state and
// the login form's server and user name, the frame log (QUILL_TEST_FRAME_LOG) one line for each
// frame put on screen with the toolkit windows in it.

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.hpp"
#include "support/keyboard_geometry.hpp"
#include "support/frame_log.hpp"
#include "support/process.hpp"
#include "support/sshd_info.hpp"
#include "support/wait.hpp"
#include "support/window_environment.hpp"

// Xlib's names (KeyPress, KeyRelease ...) are macros: it comes after the project's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/xvfb.hpp"

using namespace quill;
using test::has_window;
using test::lines_of;
using test::server_info;
using test::wait_until;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// One run of the test app under its own display, per-user folders and test aids.
class LoopRun {
public:
    LoopRun() : server_(server_info()) {
        if (xvfb_.display().empty()) return;
        x_.emplace(xvfb_.display());
        const passwd* user = ::getpwnam(server_["user"].c_str());
        if (user != nullptr) log_ = fs::path(user->pw_dir) / "loop_kiosk.log";
        process_ = std::make_unique<test::Process>(
            std::vector<std::string>{std::string(QUILL_BINARY_DIR) + "/tests/apps/test_loop_kiosk"},
            test::window_environment(xvfb_.display(), home_.path(), dump_file(), frame_file()));
    }

    bool ready() const { return process_ && x_ && x_->ok() && !log_.empty(); }

    // Waits for the window and for the login form on it.
    bool open_window() {
        auto w = x_->wait_for_window("LoopKiosk");
        if (!w) return false;
        window_ = w->id;
        width_ = w->width;
        height_ = w->height;
        return wait_until([&] { return state() == 0 && !frames().empty(); });
    }

    void xdotool(const std::string& args) {
        test::run_command("DISPLAY=" + xvfb_.display() + " xdotool " + args + " 2>/dev/null");
    }
    std::string at(int x, int y) const {
        return "mousemove --window " + std::to_string(window_) + " " + std::to_string(x) + " " + std::to_string(y);
    }
    // The pointer moved onto a spot, then left there for taps.
    void point_at(int x, int y) { xdotool(at(x, y) + " sleep 0.3"); }
    // A finger's tap where the pointer is: press and release, nothing between them; then the
    // wait for the frame that shows what it did (every tap of these tests changes the picture).
    void tap() { shown_after([&] { xdotool("click 1"); }); }
    // `count` taps, each a millisecond after the last: closer together than frames are drawn.
    void quick_taps(int count) {
        shown_after([&] { xdotool("click --repeat " + std::to_string(count) + " --delay 1 1"); });
    }
    void click_keyboard_button() {
        point_at(width_ - 40, height_ - 26);
        tap();
    }
    std::pair<int, int> docked_key(const std::string& text) const {
        return test::KeyboardGeometry{static_cast<float>(width_), static_cast<float>(height_ - 52 - 16)}.centre(text);
    }

    // The screen dump's state number, and the login form's server and user name.
    int state() {
        const auto lines = lines_of(test::read_text(dump_file()));
        if (lines.empty() || lines[0].rfind("state ", 0) != 0) return -1;
        return std::atoi(lines[0].c_str() + 6);
    }
    std::string form_server() {
        const std::string form = form_line();
        return form.substr(0, form.find('\t'));
    }
    std::string form_user() {
        const std::string form = form_line();
        const auto tab = form.find('\t');
        return tab == std::string::npos ? "?" : form.substr(tab + 1);
    }

    // The frames shown so far, each the toolkit windows it showed.
    std::vector<std::string> frames() const { return frame_log_.frames(); }
    bool shows_window(const char* name) const { return frame_log_.shows_window(name); }
    // Waits until no frame has been shown for a while.
    bool wait_for_rest() const { return frame_log_.wait_for_rest(); }

    // How many pixels of the window have exactly this colour, and the rows they span.
    test::XClient::ColourSpan pixels_of(std::array<int, 3> rgb) {
        return x_->colour_span(window_, width_, height_, rgb);
    }

    // Logs in from the form with a new kiosk PIN, typed on the physical keyboard: each field is
    // seen filled, and each move of the focus drawn, before the next is typed. False, and the
    // failure recorded, when a field does not take what was typed.
    bool log_in(const std::string& pin) {
        // The remote program notes its process id in a log every run that logs in shares; only
        // such a run clears it, so a run that does not log in never takes away what one waits on.
        std::error_code ignored;
        fs::remove(log_, ignored);
        point_at(width_ / 2, height_ / 3);
        // The form's first field takes the focus a frame after the form is drawn; at rest, it has.
        if (!wait_for_rest()) return failed("the window", "no rest");
        const std::string address = "127.0.0.1:" + server_["port"];
        type(address);
        if (!wait_until([&] { return form_server() == address; })) return failed("the server field", form_server());
        move_focus();
        type(server_["user"]);
        if (!wait_until([&] { return form_user() == server_["user"]; })) return failed("the user field", form_user());
        for (const std::string& hidden : {server_["password"], pin}) {
            move_focus();
            // Each typed character changes the hidden field's picture.
            if (!frame_log_.rests_after([&] { type(hidden); })) return failed("a hidden field", "no frame");
        }
        key("Return");
        return true;
    }
    // The process id the remote program noted last, or 0.
    int remote_pid() {
        int pid = 0;
        for (const auto& line : lines_of(test::read_text(log_))) std::sscanf(line.c_str(), "pid %d", &pid);
        return pid;
    }

    Window window() const { return window_; }
    int width() const { return width_; }
    int height() const { return height_; }
    test::Process& process() { return *process_; }

private:
    void type(const std::string& text) { xdotool("type --delay 40 '" + text + "'"); }
    // Tab, and the wait until the window has drawn the focus in the next field.
    void move_focus() {
        EXPECT_TRUE(frame_log_.rests_after([&] { key("Tab"); })) << "no frame shown after Tab";
    }
    bool failed(const std::string& what, const std::string& holds) {
        ADD_FAILURE() << what << " holds " << holds;
        return false;
    }
    // The screen dump's last line: the login form's server and user name, a tab apart.
    std::string form_line() {
        const auto lines = lines_of(test::read_text(dump_file()));
        if (lines.empty() || lines.back().rfind("form ", 0) != 0) return "?";
        return lines.back().substr(5);
    }
    // A key held until a frame was shown with it down (the toolkit reads whether a key is down
    // when it draws, so a press and release in one frame would be lost; each key these tests
    // press changes the picture).
    void key(const std::string& name) {
        shown_after([&] { xdotool("keydown " + name); });
        xdotool("keyup " + name);
    }
    // Does `act` and waits until a frame was shown after it; a missing frame is recorded as a
    // failure and the test goes on to fail on what it checks.
    template <class Act> void shown_after(Act&& act) {
        const std::size_t seen = frames().size();
        act();
        EXPECT_TRUE(wait_until([&] { return frames().size() > seen; }, 10s)) << "no frame shown";
    }
    fs::path dump_file() const { return home_.path() / "screen.txt"; }
    fs::path frame_file() const { return frame_log_.file(); }

    test::Xvfb xvfb_{1280, 1024};
    std::optional<test::XClient> x_;
    test::TempDir home_;
    test::FrameLog frame_log_{home_.path() / "frames.txt"};
    std::map<std::string, std::string> server_;
    fs::path log_;
    std::unique_ptr<test::Process> process_;
    Window window_ = 0;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace

TEST(WindowLoop, EveryTapOfOneOnScreenKeyArrivesInTheLoginForm) {
    LoopRun run;
    ASSERT_TRUE(run.ready());
    ASSERT_TRUE(run.open_window());
    run.click_keyboard_button();
    ASSERT_TRUE(wait_until([&] { return run.shows_window("quill_keyboard"); })) << "the keyboard is shown";

    // The server field has the focus; the same key is tapped again and again, the pointer still.
    const auto [lx, ly] = run.docked_key("l");
    run.point_at(lx, ly);
    for (int i = 0; i < 6; ++i) run.tap();
    EXPECT_TRUE(wait_until([&] { return run.form_server() == "llllll"; }, 10s)) << run.form_server();

    const auto [bx, by] = run.docked_key("bksp");
    run.point_at(bx, by);
    for (int i = 0; i < 4; ++i) run.tap();
    EXPECT_TRUE(wait_until([&] { return run.form_server() == "ll"; }, 10s)) << run.form_server();
}

// Taps a millisecond apart, many between two frames: each is a key of its own.
TEST(WindowLoop, TapsCloserTogetherThanAFrameAllArrive) {
    LoopRun run;
    ASSERT_TRUE(run.ready());
    ASSERT_TRUE(run.open_window());
    run.click_keyboard_button();
    ASSERT_TRUE(wait_until([&] { return run.shows_window("quill_keyboard"); })) << "the keyboard is shown";

    // Several taps reach the window between two frames; each is a key of its own.
    const auto [lx, ly] = run.docked_key("l");
    run.point_at(lx, ly);
    run.quick_taps(5);
    EXPECT_TRUE(wait_until([&] { return run.form_server() == "lllll"; }, 10s)) << run.form_server();

    const auto [bx, by] = run.docked_key("bksp");
    run.point_at(bx, by);
    run.quick_taps(3);
    EXPECT_TRUE(wait_until([&] { return run.form_server() == "ll"; }, 10s)) << run.form_server();
}

TEST(WindowLoop, AClickOnABannersCloseButtonIsShownWithoutFurtherInput) {
    LoopRun run;
    ASSERT_TRUE(run.ready());
    ASSERT_TRUE(run.open_window());
    const std::array<int, 3> banner_fill{90, 60, 0};
    test::XClient::ColourSpan banner;
    ASSERT_TRUE(wait_until([&] { return (banner = run.pixels_of(banner_fill)).count > 0; })) << "a banner is shown";

    // The close button starts at the strip's left padding of 8; one tap on it, then nothing.
    run.point_at(16, (banner.top + banner.bottom) / 2);
    run.tap();
    EXPECT_TRUE(wait_until([&] { return run.pixels_of(banner_fill).count == 0; }, 10s)) << "the banner is gone";
}

TEST(WindowLoop, ANewCardIsInTheFirstFrameShownAfterTheSessionEnds) {
    LoopRun run;
    ASSERT_TRUE(run.ready());
    ASSERT_TRUE(run.open_window());
    ASSERT_TRUE(run.log_in("3104"));
    ASSERT_TRUE(wait_until([&] { return run.state() == 3 && run.remote_pid() != 0; }))
        << "logged in: state " << run.state() << ", server typed " << run.form_server();
    ASSERT_TRUE(run.wait_for_rest());

    // The remote program ends; the window reconnects behind a card.
    const std::size_t before = run.frames().size();
    // Read once: a process id of 0 would signal this whole process group.
    const int remote = run.remote_pid();
    ASSERT_GT(remote, 0);
    ASSERT_EQ(::kill(remote, SIGTERM), 0);
    ASSERT_TRUE(wait_until([&] {
        const auto frames = run.frames();
        for (std::size_t i = before; i < frames.size(); ++i) {
            if (has_window(frames[i], "quill_status")) return true;
        }
        return false;
    })) << "a card is shown";
    const auto frames = run.frames();
    ASSERT_GT(frames.size(), before);
    EXPECT_TRUE(has_window(frames[before], "quill_status")) << "first frame shown: " << frames[before];
}

TEST(WindowLoop, ClicksLandWhereThePointerIsAfterTheWindowMoved) {
    LoopRun run;
    ASSERT_TRUE(run.ready());
    ASSERT_TRUE(run.open_window());
    // No window manager: the window is moved to the screen's corner and nobody else is told.
    run.xdotool("windowmove " + std::to_string(run.window()) + " 0 0 sleep 0.3");
    run.click_keyboard_button();
    EXPECT_TRUE(wait_until([&] { return run.shows_window("quill_keyboard"); }, 10s)) << "the keyboard is shown";
}
