// The kiosk window from end to end, against the test server: log in with a new PIN, show the
// on-screen keyboard and type into the remote program with it, log out and exit behind the PIN;
// the docked keyboard takes rows from the terminal, the floating one does not. After the logout
// the process holds neither the password nor the PIN in its memory.
//
// The remote command of the two test apps writes the terminal's size whenever it changes, every
// key it reads and its end into a file in the test server's log folder, which this test reads.
// With QUILL_README_SHOTS set to a folder, the passing docked-keyboard test also writes
// kiosk.png there (the README's picture of the kiosk).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/config.hpp"
#include "shell/ui/layers.hpp"
#include "support/files.hpp"
#include "support/frame_log.hpp"
#include "support/keyboard_geometry.hpp"
#include "support/memory_scan.hpp"
#include "support/process.hpp"
#include "support/screen_dump.hpp"
#include "support/sshd_info.hpp"
#include "support/wait.hpp"
#include "support/window_environment.hpp"

// Xlib's names (KeyPress, KeyRelease ...) are macros: it comes after the project's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/xvfb.hpp"

using namespace quill;
using test::KeyboardGeometry;
using test::server_info;
using test::wait_until;
using namespace std::chrono_literals;

namespace {

std::string app(const std::string& name) { return std::string(QUILL_BINARY_DIR) + "/tests/apps/test_" + name; }

// Rows and indexes of the default layout's keys that this test taps.
struct KeyAt {
    std::size_t row, index;
};
const std::map<char, KeyAt> keys_of = {
    {'l', {2, 9}}, {'s', {2, 2}}, {'0', {0, 10}}, {'1', {0, 1}}, {'3', {0, 3}}, {'4', {0, 4}},
};

// One run of a kiosk test app under its own display and per-user folders.
class KioskRun {
public:
    KioskRun(std::string app_name, std::string title, std::string app_id, std::string log_name)
        : title_(std::move(title)), app_id_(std::move(app_id)), server_(server_info()) {
        if (xvfb_.display().empty()) return;
        x_.emplace(xvfb_.display());
        if (!server_["logs"].empty()) log_ = std::filesystem::path(server_["logs"]) / log_name;
        std::error_code ignored;
        std::filesystem::remove(log_, ignored);
        process_ = std::make_unique<test::Process>(
            std::vector<std::string>{app(app_name)},
            test::window_environment(xvfb_.display(), home_.path(), dump_file(), frames_.file()));
    }

    bool ready() { return process_ && x_ && x_->ok() && !server_["port"].empty() && !log_.empty(); }
    test::Process& process() { return *process_; }
    const std::string& password() { return server_["password"]; }

    // Waits for the window and its first drawn frame.
    bool open_window() {
        auto w = x_->wait_for_window(title_);
        if (!w) return false;
        window_ = w->id;
        const test::WindowInfo info = x_->info_of(window_);
        width_ = info.width;
        height_ = info.height;
        return wait_until([&] { return x_->pixel(window_, width_ / 2, 10) == std::array<int, 3>{24, 24, 24}; });
    }

    void xdotool(const std::string& args) {
        test::run_command("DISPLAY=" + xvfb_.display() + " xdotool " + args + " 2>/dev/null");
    }
    void type(const std::string& text) { xdotool("type --delay 40 '" + text + "'"); }
    // A key held until a frame was shown with it down (the toolkit reads whether a key is down
    // when it draws, so a press and release in one frame would be lost, and a key held across a
    // late frame repeats), then released. Every key these tests press changes the picture or
    // ends the program; what must be drawn before the next step is waited on by the step
    // (`focus_key`).
    void key(const std::string& name) {
        const std::size_t seen = frames_.frames().size();
        xdotool("keydown " + name);
        EXPECT_TRUE(wait_until([&] { return frames_.frames().size() > seen || !process_->running(); }, 10s))
            << "no frame shown for " << name;
        xdotool("keyup " + name);
    }
    void click(int x, int y) {
        // Each step apart: under load the window may draw one frame for several events, and a
        // press and release in one frame, or a release after the pointer moved on, is no click.
        xdotool("mousemove --window " + std::to_string(window_) + " " + std::to_string(x) + " " + std::to_string(y) +
                " sleep 0.2 mousedown 1 sleep 0.2 mouseup 1 sleep 0.3");
    }

    // The status bar's buttons, and the menu that opens upward from its Menu button.
    void click_menu_button() { click(30, height_ - 26); }
    void click_keyboard_button() { click(width_ - 40, height_ - 26); }
    // The menu's entries from the bottom up, each 40 high with 10 between them.
    void click_menu_entry_from_bottom(int n) { click(120, height_ - 52 - 4 - 8 - 20 - 50 * n); }
    // Opens the status bar's menu and chooses its `n`th entry from the bottom once the window
    // shows the menu at rest.
    void choose_menu_entry(int n) {
        click_menu_button();
        ASSERT_TRUE(wait_until([&] { return frames_.shows_window(shell::layer::menu); })) << "the menu is shown";
        ASSERT_TRUE(frames_.wait_for_rest());
        click_menu_entry_from_bottom(n);
    }
    // Waits until the PIN dialog is on screen and the window rests: what is typed or tapped
    // then goes into it.
    void wait_for_dialog() {
        ASSERT_TRUE(wait_until([&] { return frames_.shows_window(shell::layer::dialog); })) << "the dialog is shown";
        ASSERT_TRUE(frames_.wait_for_rest());
    }

    void tap(char c, const KeyboardGeometry& geometry) {
        const KeyAt at = keys_of.at(c);
        const auto [x, y] = geometry.centre(at.row, at.index);
        click(x, y);
    }
    KeyboardGeometry docked() const { return {static_cast<float>(width_), static_cast<float>(height_ - 52 - 16)}; }
    KeyboardGeometry floating() const { return {static_cast<float>(width_), static_cast<float>(height_ - 52 - 8)}; }

    // Types the login (server, user name, password and a new kiosk PIN) into the form and
    // submits it. The form gives its first field the focus
    // a frame after it is first drawn, and a field takes what is typed once the window has drawn
    // the focus move to it: each step waits for the window to show the one before.
    void log_in(const std::string& pin) {
        ASSERT_TRUE(frames_.wait_for_rest(0, 1)) << "the window does not come to rest";
        const std::string address = "127.0.0.1:" + server_["port"];
        type(address);
        ASSERT_TRUE(wait_until([&] { return form().form_server == address; })) << dump();
        focus_key("Tab");
        type(server_["user"]);
        ASSERT_TRUE(wait_until([&] { return form().form_user == server_["user"]; })) << dump();
        focus_key("Tab");
        ASSERT_NO_FATAL_FAILURE(type_hidden(server_["password"]));
        focus_key("Tab");
        ASSERT_NO_FATAL_FAILURE(type_hidden(pin));
        key("Return");
    }
    test::ScreenDump form() const { return test::read_screen_dump(dump_file()); }
    // A key that moves the form's focus, and the wait until the window has drawn the move.
    void focus_key(const std::string& name) {
        EXPECT_TRUE(frames_.rests_after([&] { key(name); })) << "no frame shown after " << name;
    }
    // Text typed into a masked field, which the dump does not show: each character changes the
    // field's picture.
    void type_hidden(const std::string& text) {
        ASSERT_TRUE(frames_.rests_after([&] { type(text); })) << "the typing was not drawn";
    }

    std::string log() { return test::read_text(log_); }
    bool log_has(const std::string& line) {
        const std::string text = log();
        return text.find(line + "\n") != std::string::npos;
    }
    // The terminal sizes the remote program saw, in order.
    std::vector<std::pair<int, int>> sizes() {
        std::vector<std::pair<int, int>> out;
        std::istringstream lines(log());
        for (std::string line; std::getline(lines, line);) {
            int rows = 0, cols = 0;
            if (std::sscanf(line.c_str(), "size %d %d", &rows, &cols) == 2) out.emplace_back(rows, cols);
        }
        return out;
    }

    // The window's picture as the screen shows it, written as `file`.
    bool capture(const std::filesystem::path& file) {
        Display* dpy = XOpenDisplay(xvfb_.display().c_str());
        if (dpy == nullptr) return false;
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(dpy, window_, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
        XCloseDisplay(dpy);
        const std::string crop =
            std::to_string(width_) + "x" + std::to_string(height_) + "+" + std::to_string(x) + "+" + std::to_string(y);
        return test::run_process({"import", "-display", xvfb_.display(), "-window", "root", "-crop", crop, "+repage",
                                  "-depth", "8", file.string()})
                   .status == 0;
    }

    // The terminal's size once the window has fitted the grid to itself: the program runs and
    // the last size the remote program saw is the grid the window shows. (The first size it
    // sees may be the grid from before the first fit.)
    std::optional<std::pair<int, int>> fitted_size() {
        std::optional<std::pair<int, int>> fitted;
        wait_until([&] {
            int state = -1, question = 0, cols = 0, rows = 0;
            const std::string dump = test::read_text(dump_file());
            if (std::sscanf(dump.c_str(), "state %d question %d grid %dx%d", &state, &question, &cols, &rows) != 4) {
                return false;
            }
            const auto seen = sizes();
            if (state != 3 || seen.empty() || seen.back() != std::pair{rows, cols}) return false;
            fitted = seen.back();
            return true;
        });
        return fitted;
    }

    std::filesystem::path setup_file() const { return home_.path() / "config" / app_id_ / "setup.toml"; }
    std::filesystem::path dump_file() const { return home_.path() / "screen-dump"; }
    // The program's state and screen as its test dump last gave them, for failure messages.
    std::string dump() const { return test::read_text(dump_file()); }

    // How many pixels of the window have exactly this colour.
    int pixels_of(std::array<int, 3> rgb) { return x_->colour_span(window_, width_, height_, rgb).count; }
    bool wrong_pin_shown() { return pixels_of({255, 110, 110}) > 0; }

    // The status bar's fill in its middle: dimmed while a modal's backdrop covers the window.
    std::array<int, 3> status_bar_fill() { return x_->pixel(window_, width_ / 2, height_ - 3); }
    // Where the trust question's first button (Trust) is, while the question is shown: the
    // question is centred on the window, 520 wide inside its padding of 8, and its buttons are
    // the only undimmed blue at its left edge (the keys are dimmed below its backdrop).
    std::optional<std::pair<int, int>> trust_button() {
        const int x = width_ / 2 - 268 + 8 + 2;
        Display* dpy = XOpenDisplay(xvfb_.display().c_str());
        if (dpy == nullptr) return std::nullopt;
        std::optional<std::pair<int, int>> found;
        if (XImage* img = XGetImage(dpy, window_, x, 0, 1, height_, AllPlanes, ZPixmap)) {
            int run = 0;
            for (int y = 0; y < height_ && !found; ++y) {
                const unsigned long p = XGetPixel(img, 0, y);
                const int r = static_cast<int>((p >> 16) & 0xff), b = static_cast<int>(p & 0xff);
                if (b > 90 && b > r + 40) {
                    ++run;
                } else {
                    if (run >= 12) found = std::pair{x + 6, y - run / 2};
                    run = 0;
                }
            }
            XDestroyImage(img);
        }
        XCloseDisplay(dpy);
        return found;
    }
    // The keys the remote program read, in order.
    std::string keys_read() {
        std::string out;
        std::istringstream lines(log());
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("key:", 0) == 0 && line.size() == 5) out += line[4];
        }
        return out;
    }

    // The password and the PIN, looked for in the program's memory.
    std::string secrets_in_memory(const std::string& pin) {
        std::vector<test::Needle> needles = test::needle_forms("password", server_["password"]);
        for (auto& n : test::needle_forms("PIN", pin)) needles.push_back(std::move(n));
        return test::describe(test::scan_memory(process_->pid(), needles));
    }

private:
    test::Xvfb xvfb_{1280, 1024};
    std::optional<test::XClient> x_;
    test::TempDir home_;
    test::FrameLog frames_{home_.path() / "frame-log"};
    std::string title_;
    std::string app_id_;
    std::map<std::string, std::string> server_;
    std::filesystem::path log_;
    std::unique_ptr<test::Process> process_;
    Window window_ = 0;
    int width_ = 0;
    int height_ = 0;
};

const std::string the_pin = "3104";

}  // namespace

TEST(KioskSession, DockedKeyboardTypesIntoTheProgramAndLogoutNeedsThePin) {
    KioskRun run("kiosk_ssh", "KioskSsh", "test.quill.KioskSsh", "kiosk_ssh.log");
    ASSERT_TRUE(run.ready());
    ASSERT_TRUE(run.open_window());

    // Logged in with a new PIN; the remote program reports its first size.
    ASSERT_NO_FATAL_FAILURE(run.log_in(the_pin));
    const auto fitted = run.fitted_size();
    ASSERT_TRUE(fitted) << run.log() << run.dump();
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(run.setup_file()); }));
    EXPECT_NE(test::read_text(run.setup_file()).find("kiosk_pin = "), std::string::npos);

    // The docked keyboard takes rows from the terminal, not columns.
    run.click_keyboard_button();
    ASSERT_TRUE(wait_until([&] { return run.sizes().back().first < fitted->first; })) << run.log();
    EXPECT_EQ(run.sizes().back().second, fitted->second);

    // Keys tapped on the screen reach the program.
    const KeyboardGeometry keys = run.docked();
    run.tap('l', keys);
    run.tap('s', keys);
    ASSERT_TRUE(wait_until([&] { return run.log_has("key:l") && run.log_has("key:s"); })) << run.log();
    // With QUILL_README_SHOTS set to a folder: the README's picture of the kiosk with its keyboard.
    if (const char* readme = std::getenv("QUILL_README_SHOTS"); readme != nullptr && *readme != '\0') {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        run.capture(std::filesystem::path(readme) / "kiosk.png");
    }

    // While logged in the password is remembered for reconnecting: the scan finds it.
    EXPECT_NE(run.secrets_in_memory(the_pin).find("password (utf-8)"), std::string::npos);

    // Menu, Logout: the dialog asks for the PIN; a wrong one is refused. The keyboard is hidden
    // first: the frame keeps it above the menu and the dialogs, where it would cover them.
    run.click_keyboard_button();
    ASSERT_TRUE(wait_until([&] { return run.sizes().back() == *fitted; })) << "the rows come back: " << run.log();
    ASSERT_NO_FATAL_FAILURE(run.choose_menu_entry(0));  // [Reinitialize, Logout]
    ASSERT_NO_FATAL_FAILURE(run.wait_for_dialog());
    run.type("1111");
    run.key("Return");
    EXPECT_TRUE(wait_until([&] { return run.wrong_pin_shown(); })) << "Wrong PIN is shown";
    EXPECT_TRUE(std::filesystem::exists(run.setup_file()));
    EXPECT_FALSE(run.log_has("end")) << "still logged in";

    // The right PIN.
    run.type(the_pin);
    run.key("Return");
    ASSERT_TRUE(wait_until([&] { return run.log_has("end"); })) << "the session ended: " << run.log();
    for (char c : the_pin) EXPECT_FALSE(run.log_has(std::string("key:") + c)) << "the PIN went to the dialog only";
    // The remembered login goes with it: its file is deleted.
    EXPECT_TRUE(wait_until([&] { return !std::filesystem::exists(run.setup_file()); }));

    // Neither the password nor the PIN is left in the program's memory.
    EXPECT_EQ(run.secrets_in_memory(the_pin), "");

    // Without a remembered login the menu offers only Exit, which needs no PIN.
    ASSERT_NO_FATAL_FAILURE(run.choose_menu_entry(0));
    const auto result = run.process().finish(30s);
    EXPECT_EQ(result.status, 0) << result.err;
}

TEST(KioskSession, FloatingKeyboardKeepsTheRowsAndExitNeedsThePin) {
    KioskRun run("kiosk_overlay", "KioskOverlay", "test.quill.KioskOverlay", "kiosk_overlay.log");
    ASSERT_TRUE(run.ready());
    ASSERT_TRUE(run.open_window());

    ASSERT_NO_FATAL_FAILURE(run.log_in(the_pin));
    const auto fitted = run.fitted_size();
    ASSERT_TRUE(fitted) << run.log() << run.dump();
    const std::size_t sizes_at_fit = run.sizes().size();

    // The floating keyboard covers the terminal; the program's size stays. The taps after
    // showing it are read after any size change would have been noted.
    run.click_keyboard_button();
    const KeyboardGeometry keys = run.floating();
    run.tap('l', keys);
    run.tap('s', keys);
    ASSERT_TRUE(wait_until([&] { return run.log_has("key:l") && run.log_has("key:s"); })) << run.log();
    run.tap('l', keys);
    ASSERT_TRUE(wait_until([&] { return run.log().rfind("key:l") > run.log().find("key:s"); })) << run.log();
    EXPECT_EQ(run.sizes().size(), sizes_at_fit) << run.log();
    EXPECT_EQ(run.sizes().back(), *fitted);

    // Logout with the PIN typed on the on-screen keyboard, which stays shown: the menu and the
    // dialog sit above it, and its keys type into the dialog's PIN. The configuration keeps the
    // login.
    ASSERT_NO_FATAL_FAILURE(run.choose_menu_entry(0));  // [Reinitialize, Logout]
    ASSERT_NO_FATAL_FAILURE(run.wait_for_dialog());
    for (char c : the_pin) run.tap(c, keys);
    run.key("Return");
    ASSERT_TRUE(wait_until([&] { return run.log_has("end"); })) << run.log();
    const std::string setup = test::read_text(run.setup_file());
    EXPECT_NE(setup.find("server = \"127.0.0.1:"), std::string::npos) << setup;
    EXPECT_NE(setup.find("username = \"" + server_info()["user"] + "\""), std::string::npos) << setup;

    EXPECT_EQ(run.secrets_in_memory(the_pin), "");

    // On the login screen with the kept login the menu offers [Logout, Exit]; Exit asks for the
    // PIN, refuses a wrong one and closes the window with the right one.
    ASSERT_NO_FATAL_FAILURE(run.choose_menu_entry(0));
    ASSERT_NO_FATAL_FAILURE(run.wait_for_dialog());
    run.type("9999");
    run.key("Return");
    EXPECT_TRUE(wait_until([&] { return run.wrong_pin_shown(); })) << "Wrong PIN is shown";
    run.type(the_pin);
    run.key("Return");
    const auto result = run.process().finish(30s);
    EXPECT_EQ(result.status, 0) << result.err;
}

TEST(KioskSession, ATapTrustsANewServerWithTheFloatingKeyboardShownAndEveryTappedKeyArrives) {
    KioskRun run("kiosk_trust", "KioskTrust", "test.quill.KioskTrust", "kiosk_trust.log");
    ASSERT_TRUE(run.ready());
    ASSERT_TRUE(run.open_window());

    // The keyboard first: the login field keeps the physical keys the form is then filled with.
    const std::array<int, 3> undimmed = run.status_bar_fill();
    run.click_keyboard_button();
    ASSERT_NO_FATAL_FAILURE(run.log_in(the_pin));

    // The new server's question lies above the floating keys, its backdrop dimming them; a tap
    // on Trust trusts it.
    std::optional<std::pair<int, int>> trust;
    ASSERT_TRUE(wait_until([&] {
        return run.status_bar_fill() != undimmed && (trust = run.trust_button()).has_value();
    })) << "the question is shown: " << run.dump();
    run.click(trust->first, trust->second);
    ASSERT_TRUE(wait_until([&] { return !run.sizes().empty(); })) << "the session runs: " << run.log();

    // Taps on the keys, one finger press and release each: every one arrives, once.
    const KeyboardGeometry keys = run.floating();
    const std::string typed = "lsll0";
    for (std::size_t i = 0; i < typed.size(); ++i) {
        run.tap(typed[i], keys);
        ASSERT_TRUE(wait_until([&] { return run.keys_read().size() > i; })) << run.log();
    }
    EXPECT_EQ(run.keys_read(), typed);
    ASSERT_NO_FATAL_FAILURE(run.choose_menu_entry(0));  // [Reinitialize, Logout]
    ASSERT_NO_FATAL_FAILURE(run.wait_for_dialog());
    for (char c : the_pin) run.tap(c, keys);
    run.key("Return");
    ASSERT_TRUE(wait_until([&] { return run.log_has("end"); })) << run.log();
    EXPECT_EQ(run.keys_read(), typed) << "the PIN went to the dialog only";
}
