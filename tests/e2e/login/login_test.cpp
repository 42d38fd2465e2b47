// The Brindlow window logging in from its form to a real OpenSSH server, under a virtual
// display: xdotool types and clicks, ImageMagick takes the screenshots, and the program's
// test-only screen dump (QUILL_TEST_SCREEN_DUMP) says what the terminal shows.
//
// A failing test keeps its screenshots under the build's Testing folder and prints where.
// With QUILL_README_SHOTS set to a folder, the passing login test also writes login.png and
// session.png there (the README's pictures).

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "support/ssh_server.hpp"
#include "support/frame_log.hpp"
#include "support/process.hpp"
#include "support/screen_dump.hpp"
#include "support/wait.hpp"
#include "support/window_environment.hpp"
#include "support/xvfb.hpp"

using namespace quill::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string kBrindlow = std::string(QUILL_BINARY_DIR) + "/brindlow";
// Brindlow's login with timers of a second, for the tests that wait for them.
const std::string kShortTimers = std::string(QUILL_BINARY_DIR) + "/tests/apps/test_login_short_timers";

// The window's place on the screen.
struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// An RGB picture read from a binary PPM file.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    std::array<int, 3> at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

std::optional<Picture> read_ppm(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int max = 0;
    Picture p;
    in >> magic >> p.width >> p.height >> max;
    in.get();
    if (magic != "P6" || max != 255 || p.width <= 0 || p.height <= 0) return std::nullopt;
    p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
    in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
    if (!in) return std::nullopt;
    return p;
}

class LoginWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start";
        x_.emplace(xvfb_.display());
        ASSERT_TRUE(x_->ok());
        shots_ = fs::path(QUILL_BINARY_DIR) / "Testing" / "login-e2e" /
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(shots_);
        fs::create_directories(shots_);
    }

    void TearDown() override {
        if (HasFailure()) {
            shot("at-failure");
            std::printf("screenshots of the failed test: %s\n", shots_.c_str());
            std::printf("last screen dump:\n%s\n", read_text_of(dump_file()).c_str());
        } else {
            fs::remove_all(shots_);
        }
    }

    static std::string read_text_of(const fs::path& file) {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dump_file() const { return home_.path() / "screen-dump"; }

    void start(const std::string& app = kBrindlow, const std::string& title = "Brindlow") {
        app_ = std::make_unique<Process>(
            std::vector<std::string>{app},
            window_environment(xvfb_.display(), home_.path(), dump_file(), frames_.file()));
        auto w = x_->wait_for_window(title);
        ASSERT_TRUE(w) << "no window";
        window_ = w->id;
        ASSERT_TRUE(wait_dump([](const ScreenDump& d) { return d.state == 0; })) << "no login screen";
        // Keys go to the window under the pointer (there is no window manager).
        ASSERT_TRUE(point_at(5, 5)) << "the pointer is not in the window";
        // The form gives its first field the focus a frame after it is first drawn, and draws
        // until it has: at rest, it takes what is typed.
        ASSERT_TRUE(frames_.wait_for_rest(0, 1)) << "the window does not come to rest";
    }

    ProcessResult tool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return run_process(args, {{"DISPLAY", xvfb_.display()}});
    }
    void type(const std::string& text) { tool({"type", "--delay", "40", text}); }
    // A quick tap: down and up at once, so both often reach the window between two frames.
    void key(const std::string& name) { tool({"key", "--delay", "0", name}); }
    // A key that moves the form's focus, and the wait until the window has drawn the move: the
    // characters typed next belong to the field it moved to.
    void focus_key(const std::string& name) {
        EXPECT_TRUE(frames_.rests_after([&] { key(name); })) << "no frame shown after " << name;
    }
    // Moves the pointer to (x, y) of the window; whether the display has it there.
    bool point_at(int x, int y) {
        tool({"mousemove", "--window", std::to_string(window_), std::to_string(x), std::to_string(y)});
        return wait_until([&] { return pointer_window() == window_; });
    }
    // The window the display has the pointer over.
    Window pointer_window() {
        std::istringstream in(tool({"getmouselocation", "--shell"}).out);
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("WINDOW=")) return std::strtoul(line.c_str() + 7, nullptr, 10);
        }
        return 0;
    }
    void click(int x, int y) {
        ASSERT_TRUE(point_at(x, y)) << "the pointer is not in the window";
        tool({"click", "1"});
    }

    Geometry geometry() {
        Geometry g;
        const auto r = tool({"getwindowgeometry", "--shell", std::to_string(window_)});
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const int v = std::atoi(line.c_str() + eq + 1);
            const std::string k = line.substr(0, eq);
            if (k == "X") g.x = v;
            if (k == "Y") g.y = v;
            if (k == "WIDTH") g.width = v;
            if (k == "HEIGHT") g.height = v;
        }
        return g;
    }

    // The window's picture as the screen shows it, written as `file`.
    bool capture(const fs::path& file) {
        const Geometry g = geometry();
        if (g.width <= 0) return false;
        const std::string crop = std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) +
                                 "+" + std::to_string(g.y);
        return run_process({"import", "-display", xvfb_.display(), "-window", "root", "-crop", crop, "+repage",
                            "-depth", "8", file.string()})
                   .status == 0;
    }
    void shot(const std::string& name) { capture(shots_ / (std::to_string(++shot_count_) + "-" + name + ".png")); }
    std::optional<Picture> picture() {
        const fs::path file = home_.path() / "window.ppm";
        if (!capture(file)) return std::nullopt;
        return read_ppm(file);
    }

    bool wait_dump(const std::function<bool(const ScreenDump&)>& done, std::chrono::seconds limit = 60s) {
        return wait_until([&] { return done(read_screen_dump(dump_file())); }, limit);
    }

    // Types the login into the form (the server field has the focus), each field seen in it
    // before the next, and submits it.
    void log_in(const ServerInfo& server) {
        const std::string address = "127.0.0.1:" + std::to_string(server.port);
        type(address);
        ASSERT_TRUE(wait_dump([&](const ScreenDump& d) { return d.form_server == address; }))
            << "the server field holds " << read_screen_dump(dump_file()).form_server;
        focus_key("Tab");
        type(server.user);
        ASSERT_TRUE(wait_dump([&](const ScreenDump& d) { return d.form_server == address && d.form_user == server.user; }))
            << "the form holds " << read_screen_dump(dump_file()).form_server << " / " << read_screen_dump(dump_file()).form_user;
        focus_key("Tab");
        // Each typed character changes the hidden field's picture.
        ASSERT_TRUE(frames_.rests_after([&] { type(server.password); })) << "the password was not drawn";
        shot("typed");
        key("Return");
    }

    // Answers the trust question with its Trust button: the leftmost of the modal's two
    // buttons, found by their colour.
    void trust() {
        ASSERT_TRUE(wait_dump([](const ScreenDump& d) { return d.question; })) << "no trust question";
        // The modal is drawn a frame or more after the question arrives: look until it shows.
        std::optional<std::pair<int, int>> button;
        wait_until([&] {
            if (auto p = picture()) button = trust_button(*p);
            return button.has_value();
        });
        shot("trust-question");
        ASSERT_TRUE(button) << "no button in the trust question";
        ASSERT_NO_FATAL_FAILURE(click(button->first + 6, button->second + 4));
    }

    // The leftmost pixel of the modal's buttons, found by their colour. The modal is 520 wide
    // in the middle; what else has that colour (the spinner) sits in the middle column.
    static std::optional<std::pair<int, int>> trust_button(const Picture& p) {
        for (int x = 0; x < p.width / 2 - 150; ++x) {
            for (int y = p.height / 4; y < p.height * 3 / 4; ++y) {
                auto [r, g, b] = p.at(x, y);
                if (b > 95 && b - r > 55 && g > 55 && g < b) return std::pair{x, y};
            }
        }
        return std::nullopt;
    }

    ProcessResult finish() {
        auto r = app_->finish(30s);
        app_.reset();
        return r;
    }

    Xvfb xvfb_{1280, 1024};
    std::optional<XClient> x_;
    TempDir home_;
    FrameLog frames_{home_.path() / "frames"};
    fs::path shots_;
    int shot_count_ = 0;
    std::unique_ptr<Process> app_;
    Window window_ = 0;
};

}  // namespace

TEST_F(LoginWindowTest, LogInFromTheFormRunTheProgramResizeAndExit) {
    const ServerInfo& server = shared_server();
    ASSERT_NO_FATAL_FAILURE(start());
    const char* readme = std::getenv("QUILL_README_SHOTS");
    if (readme != nullptr && *readme != '\0') capture(fs::path(readme) / "login.png");
    shot("login");

    // The form, then the trust question for the server's new key.
    ASSERT_NO_FATAL_FAILURE(log_in(server));
    ASSERT_NO_FATAL_FAILURE(trust());
    ASSERT_TRUE(wait_dump([](const ScreenDump& d) { return d.state == 3 && !d.question; })) << "not running";

    // The login shell (the form's toggle is on by default) starts the fake board program.
    ASSERT_TRUE(wait_dump([](const ScreenDump& d) { return d.shows("$"); })) << "no shell prompt";
    type("brindlow");
    key("Return");
    ASSERT_TRUE(wait_dump([](const ScreenDump& d) { return d.shows("| brindlow (fake)  |") && d.shows("ready"); }));
    ScreenDump d = read_screen_dump(dump_file());
    EXPECT_TRUE(d.shows("size " + std::to_string(d.rows) + " " + std::to_string(d.cols)))
        << "the pseudo-terminal has the grid's size";
    // The terminal's own colours: its background fills the area the grid does not use, once the
    // window shows the session.
    const std::array<int, 3> background{24, 24, 24};
    std::optional<Picture> p;
    EXPECT_TRUE(wait_until([&] {
        p = picture();
        return p && p->at(p->width - 3, p->height - 3) == background;
    })) << "the corner is not the terminal's background";
    ASSERT_TRUE(frames_.wait_for_rest());
    if (readme != nullptr && *readme != '\0') capture(fs::path(readme) / "session.png");
    shot("session");

    // Keys reach the program, which echoes them.
    type("x");
    EXPECT_TRUE(wait_dump([](const ScreenDump& s) { return s.shows("key:x"); })) << "the key was not echoed";

    // A smaller window: fewer cells, and the remote side learns the new size.
    const int cols = d.cols, rows = d.rows;
    tool({"windowsize", std::to_string(window_), "800", "500"});
    // Once the window has its new size, the first smaller grid is the one of that size.
    const WindowInfo resized = x_->wait_for_size(window_, 800, 500);
    ASSERT_EQ(std::pair(resized.width, resized.height), std::pair(800, 500));
    ASSERT_TRUE(wait_dump([&](const ScreenDump& now) { return now.cols < cols && now.rows < rows; })) << "no new grid";
    d = read_screen_dump(dump_file());
    type("q");
    ASSERT_TRUE(wait_dump([](const ScreenDump& now) { return now.shows("$"); })) << "the program did not end";
    type("stty size");
    key("Return");
    const std::string size = std::to_string(d.rows) + " " + std::to_string(d.cols);
    EXPECT_TRUE(wait_dump([&](const ScreenDump& now) { return now.shows(size) && !now.shows("stty size " + size); }))
        << "the remote size is not " << size;
    shot("resized");

    // The remote shell ends cleanly: the window closes by itself.
    type("exit");
    key("Return");
    const auto r = finish();
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(LoginWindowTest, AStoppedServerInterruptsTheSessionUntilItIsBack) {
    PrivateServer server;
    ASSERT_NO_FATAL_FAILURE(start(kShortTimers, "LoginShortTimers"));
    ASSERT_NO_FATAL_FAILURE(log_in(server.info()));
    ASSERT_NO_FATAL_FAILURE(trust());
    ASSERT_TRUE(wait_dump([](const ScreenDump& d) { return d.state == 3 && d.shows("$"); })) << "not running";
    shot("running");

    // Stopped, the server answers nothing: keepalives go unanswered, the session is lost, and
    // the next attempt finds no server to talk to.
    server.signal_all(SIGSTOP);
    const bool interrupted = wait_dump([](const ScreenDump& d) { return d.state == 4; }, 120s);
    shot("interrupted");
    server.signal_all(SIGCONT);
    ASSERT_TRUE(interrupted) << "no \"Connection Interrupted...\" card";

    // Back again: the session resumes by itself on a fresh screen.
    ASSERT_TRUE(wait_dump([](const ScreenDump& d) { return d.state == 3 && d.shows("$"); }, 60s)) << "not resumed";
    shot("resumed");
    x_->close(window_);
    const auto r = finish();
    EXPECT_EQ(r.status, 0) << r.err;
}
