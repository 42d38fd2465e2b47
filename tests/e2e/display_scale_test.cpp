// The window at the display's scale factor, as the X resources publish it (Xft.dpi): at 192
// dots per inch every point is two pixels, so the status bar, the terminal's cells (drawn from
// faces rasterised at twice the size), a window's first and minimum size are twice as large, and
// a tap lands where the button is drawn; a size is kept in points. At 96 nothing changes.
//
// The kiosk's program marks two cells at the top-left corner in reverse video and writes the
// terminal's size into its marker file.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "support/files.hpp"
#include "support/frame_log.hpp"
#include "support/process.hpp"
#include "support/wait.hpp"
#include "support/window_environment.hpp"

// Xlib's names (KeyPress, KeyRelease ...) are macros: it comes after the project's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/xvfb.hpp"

using namespace quill;
using test::wait_until;
using namespace std::chrono_literals;

namespace {

struct ScaleCase {
    const char* name;
    int dpi;
    int bar_height;  // pixels
    int cell_width, cell_height;
};

// Puts `text` into the display's resources, as `xrdb` does. The server keeps it while the
// test's own connection keeps the server from resetting.
void set_resources(const std::string& display, const std::string& text) {
    Display* dpy = XOpenDisplay(display.c_str());
    ASSERT_NE(dpy, nullptr);
    XChangeProperty(dpy, DefaultRootWindow(dpy), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    XCloseDisplay(dpy);
}

constexpr std::array<int, 3> terminal_background{24, 24, 24};

class DisplayScaleWindow : public testing::TestWithParam<ScaleCase> {
protected:
    void SetUp() override {
        ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start";
        x_.emplace(xvfb_.display());
        ASSERT_TRUE(x_->ok());
        set_resources(xvfb_.display(), "Xcursor.size:\t24\nXft.dpi:\t" + std::to_string(GetParam().dpi) + "\n");
        auto env = test::window_environment(xvfb_.display(), home_.path(), home_.path() / "screen-dump", frames_.file());
        env["QUILL_TEST_MARKER"] = marker().string();
        env["GDK_SCALE"] = "";
        env["QT_SCALE_FACTOR"] = "";
        process_ = std::make_unique<test::Process>(
            std::vector<std::string>{std::string(QUILL_BINARY_DIR) + "/tests/apps/test_kiosk_cells"}, env);
    }

    std::filesystem::path marker() const { return home_.path() / "size"; }

    // How many pixels from (x, y) on, one step of (dx, dy) at a time, have the colour `rgb`.
    int run_of(Window w, int x, int y, int dx, int dy, std::array<int, 3> rgb, int limit) {
        int n = 0;
        while (n < limit && x_->pixel(w, x + n * dx, y + n * dy) == rgb) ++n;
        return n;
    }
    // How many pixels from (x, y) on are not the terminal's background.
    int run_off_background(Window w, int x, int y, int dx, int dy, int limit) {
        int n = 0;
        while (n < limit && x_->pixel(w, x + n * dx, y + n * dy) != terminal_background) ++n;
        return n;
    }

    test::Xvfb xvfb_{1280, 1024};
    std::optional<test::XClient> x_;
    test::TempDir home_;
    test::FrameLog frames_{home_.path() / "frames"};
    std::unique_ptr<test::Process> process_;
};

TEST_P(DisplayScaleWindow, TheStatusBarAndCellsFollowTheFactorAndATapLandsOnItsButton) {
    const ScaleCase& c = GetParam();
    auto w = x_->wait_for_window("KioskCells");
    ASSERT_TRUE(w) << "the window opens";
    const int width = w->width, height = w->height;
    ASSERT_EQ(width, 1280);
    ASSERT_EQ(height, 1024);
    const int bar = c.bar_height;
    const std::string expected_size =
        std::to_string((height - bar) / c.cell_height) + " " + std::to_string(width / c.cell_width) + "\n";
    EXPECT_TRUE(wait_until([&] { return test::read_text(marker()) == expected_size; }))
        << "the program's grid is made of those cells: " << test::read_text(marker());
    ASSERT_TRUE(frames_.wait_for_rest(0, 1));

    EXPECT_EQ(run_off_background(w->id, width / 2, height - 1, 0, -1, 400), c.bar_height) << "the status bar";

    const std::array<int, 3> marked = x_->pixel(w->id, 1, 1);
    ASSERT_NE(marked, terminal_background) << "the marked cells are drawn at the top-left corner";
    EXPECT_EQ(run_of(w->id, 0, 1, 1, 0, marked, 200), 2 * c.cell_width) << "two cells wide";
    EXPECT_EQ(run_of(w->id, 1, 0, 0, 1, marked, 200), c.cell_height) << "one cell high";

    // The Keyboard button at the right end of the bar, in the middle of its height.
    const std::size_t seen = frames_.frames().size();
    test::run_command("DISPLAY=" + xvfb_.display() + " xdotool mousemove --window " + std::to_string(w->id) + " " +
                      std::to_string(width - bar) + " " + std::to_string(height - bar / 2) +
                      " sleep 0.2 mousedown 1 sleep 0.2 mouseup 1 2>/dev/null");
    EXPECT_TRUE(wait_until([&] { return frames_.frames().size() > seen && frames_.shows_window("quill_keyboard"); }, 20s))
        << "the tap on the Keyboard button shows the keyboard";
}

// A window at 192 dots per inch: a saved size in points opens twice as many pixels, its
// minimum is twice the points', and the size it keeps on closing is in points again.
TEST(DisplayScaleWindowSize, ASavedSizeStaysInPoints) {
    test::Xvfb xvfb{1280, 1024};
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    test::XClient x(xvfb.display());
    ASSERT_TRUE(x.ok());
    set_resources(xvfb.display(), "Xft.dpi:\t192\n");
    test::TempDir home;
    const std::filesystem::path saved = home.path() / "config" / "test.quill.LocalColours" / "window.toml";
    std::filesystem::create_directories(saved.parent_path());
    std::ofstream(saved) << "width = 500.0\nheight = 400.0\n";
    test::FrameLog frames(home.path() / "frames");
    auto env = test::window_environment(xvfb.display(), home.path(), home.path() / "screen-dump", frames.file());
    env["GDK_SCALE"] = "";
    env["QT_SCALE_FACTOR"] = "";
    test::Process p({std::string(QUILL_BINARY_DIR) + "/tests/apps/test_local_colours"}, env);
    auto w = x.wait_for_window("LocalColours");
    ASSERT_TRUE(w);
    const test::WindowInfo info = x.wait_for_size(w->id, 1000, 800);
    EXPECT_EQ(info.width, 1000);
    EXPECT_EQ(info.height, 800);
    EXPECT_EQ(x.min_size(w->id), std::make_pair(600, 400));

    // The first size of a run is only noted, on the first frame; the next one is written.
    ASSERT_TRUE(frames.wait_for_rest(0, 1));
    test::run_command("DISPLAY=" + xvfb.display() + " xdotool windowsize " + std::to_string(w->id) +
                      " 1200 900 2>/dev/null");
    const test::WindowInfo resized = x.wait_for_size(w->id, 1200, 900);
    EXPECT_EQ(resized.width, 1200);
    EXPECT_EQ(resized.height, 900);
    // Written once it has held for a moment.
    EXPECT_TRUE(wait_until([&] { return test::read_text(saved) == "width = 600.0\nheight = 450.0\n"; }))
        << "the size in points: " << test::read_text(saved);
    x.close(w->id);
    const auto r = p.finish(30s);
    EXPECT_EQ(r.status, 0) << r.err;

}

INSTANTIATE_TEST_SUITE_P(Dpi, DisplayScaleWindow,
                         testing::Values(ScaleCase{"At96NothingChanges", 96, 52, 8, 17},
                                         ScaleCase{"At192APointIsTwoPixels", 192, 104, 16, 34}),
                         [](const testing::TestParamInfo<ScaleCase>& p) { return std::string(p.param.name); });

}  // namespace
