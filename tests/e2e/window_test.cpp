// The Brindlow window and the windows of test apps, opened for real under a virtual display.

#include <gtest/gtest.h>

#include <fstream>

#include "support/process.hpp"
#include "support/xvfb.hpp"

using namespace quill::test;

namespace {

const std::string kBrindlow = std::string(QUILL_BINARY_DIR) + "/brindlow";
std::string app(const std::string& name) { return std::string(QUILL_BINARY_DIR) + "/tests/apps/test_" + name; }

// A display, a per-user folder of the test's own, and the program started on them.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start";
        x_.emplace(xvfb_.display());
        ASSERT_TRUE(x_->ok());
    }

    std::unique_ptr<Process> start(const std::vector<std::string>& argv) {
        return std::make_unique<Process>(
            argv, std::map<std::string, std::string>{{"DISPLAY", xvfb_.display()},
                                                     {"XDG_CONFIG_HOME", config_home_.path().string()},
                                                     {"WAYLAND_DISPLAY", ""}});
    }

    void save_window_size(const std::string& app_id, const std::string& text) {
        auto dir = config_home_.path() / app_id;
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "window.toml") << text;
    }

    Xvfb xvfb_{1280, 1024};
    std::optional<XClient> x_;
    TempDir config_home_;
};

}  // namespace

TEST_F(WindowTest, BrindlowOpensWithItsTitleSizeClassAndIcon) {
    auto p = start({kBrindlow});
    auto w = x_->wait_for_window("Brindlow");
    ASSERT_TRUE(w);
    // 120 x 14 x 0.61 + 20 by 35 x 14 x 1.29 + 20, to the nearest pixel.
    WindowInfo info = x_->wait_for_size(w->id, 1045, 652);
    EXPECT_EQ(info.width, 1045);
    EXPECT_EQ(info.height, 652);
    EXPECT_EQ(x_->window_class(w->id), "org.brindlow.Brindlow");
    EXPECT_EQ(x_->min_size(w->id), std::make_pair(300, 200));
    EXPECT_EQ(x_->icon_size(w->id), std::make_pair(64L, 64L));

    // The central area is filled with the terminal's background colour once frames are drawn.
    std::array<int, 3> bg{24, 24, 24};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (x_->pixel(w->id, 500, 300) != bg && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(x_->pixel(w->id, 500, 300), bg);

    // Closing the window ends the program normally.
    x_->close(w->id);
    auto r = p->finish(std::chrono::seconds(20));
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(WindowTest, SavedWindowSizeIsUsed) {
    save_window_size("org.brindlow.Brindlow", "width = 700.0\nheight = 500.0\n");
    auto p = start({kBrindlow});
    auto w = x_->wait_for_window("Brindlow");
    ASSERT_TRUE(w);
    WindowInfo info = x_->wait_for_size(w->id, 700, 500);
    EXPECT_EQ(info.width, 700);
    EXPECT_EQ(info.height, 500);
}

TEST_F(WindowTest, SavedSizeBelowTheMinimumOpensAtTheMinimum) {
    save_window_size("org.brindlow.Brindlow", "width = 100.0\nheight = 50.0\n");
    auto p = start({kBrindlow});
    auto w = x_->wait_for_window("Brindlow");
    ASSERT_TRUE(w);
    WindowInfo info = x_->wait_for_size(w->id, 300, 200);
    EXPECT_EQ(info.width, 300);
    EXPECT_EQ(info.height, 200);
}

TEST_F(WindowTest, ConfiguredColumnsIgnoreTheSavedSize) {
    save_window_size("test.quill.Cols100", "width = 700.0\nheight = 500.0\n");
    auto p = start({app("cols100")});
    auto w = x_->wait_for_window("Cols100");
    ASSERT_TRUE(w);
    // 100 x 14 x 0.61 + 20 = 874.
    WindowInfo info = x_->wait_for_size(w->id, 874, 652);
    EXPECT_EQ(info.width, 874);
    EXPECT_EQ(info.height, 652);
}

TEST_F(WindowTest, KioskWithoutFullscreenIsWindowedAtTheComputedSize) {
    save_window_size("test.quill.KioskWindowed", "width = 700.0\nheight = 500.0\n");
    auto p = start({app("kiosk_windowed")});
    auto w = x_->wait_for_window("KioskWindowed");
    ASSERT_TRUE(w);
    WindowInfo info = x_->wait_for_size(w->id, 1045, 652);
    EXPECT_EQ(info.width, 1045);
    EXPECT_EQ(info.height, 652);
}

TEST_F(WindowTest, KioskOptionOpensFullscreen) {
    save_window_size("org.brindlow.Brindlow", "width = 700.0\nheight = 500.0\n");
    auto p = start({kBrindlow, "--kiosk"});
    auto w = x_->wait_for_window("Brindlow");
    ASSERT_TRUE(w);
    WindowInfo info = x_->wait_for_size(w->id, 1280, 1024);
    EXPECT_EQ(info.width, 1280);
    EXPECT_EQ(info.height, 1024);
}
