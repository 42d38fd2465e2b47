// The Brindlow window and the windows of test apps, opened for real under a virtual display.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "support/files.hpp"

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
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (x_->pixel(w->id, 500, 300) != bg && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(x_->pixel(w->id, 500, 300), bg);

    // The picture is drawn without a GPU driver: loading a software OpenGL (its code generator
    // among it) cost more of the start than a whole terminal takes elsewhere.
    std::ifstream maps("/proc/" + std::to_string(p->pid()) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        for (const char* driver : {"libGLX", "libEGL", "_dri.so", "libLLVM"}) {
            EXPECT_EQ(line.find(driver), std::string::npos) << line;
        }
    }

    // Closing the window ends the program normally.
    x_->close(w->id);
    auto r = p->finish(std::chrono::seconds(20));
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(WindowTest, FirstSizeComesFromTheSavedFileOnlyWhenItMayBeUsed) {
    struct Case {
        const char* what;
        std::string program;
        std::vector<std::string> args;
        std::string title;
        std::string app_id;
        std::string saved;  // window.toml, or empty for none
        int width, height;
    };
    const std::string brindlow_id = "org.brindlow.Brindlow";
    const std::string saved = "width = 700.0\nheight = 500.0\n";
    const std::vector<Case> cases = {
        {"saved size", kBrindlow, {}, "Brindlow", brindlow_id, saved, 700, 500},
        {"saved size below the minimum",
         kBrindlow,
         {},
         "Brindlow",
         brindlow_id,
         "width = 100.0\nheight = 50.0\n",
         300,
         200},
        // 100 x 14 x 0.61 + 20 = 874.
        {"configured columns", app("cols100"), {}, "Cols100", "test.quill.Cols100", saved, 874, 652},
        {"kiosk, windowed", app("kiosk_windowed"), {}, "KioskWindowed", "test.quill.KioskWindowed", saved, 1045, 652},
        {"--kiosk: fullscreen", kBrindlow, {"--kiosk"}, "Brindlow", brindlow_id, saved, 1280, 1024},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(config_home_.path() / c.app_id);
        if (!c.saved.empty()) save_window_size(c.app_id, c.saved);
        std::vector<std::string> argv = {c.program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto p = start(argv);
        auto w = x_->wait_for_window(c.title);
        ASSERT_TRUE(w) << c.what;
        WindowInfo info = x_->wait_for_size(w->id, c.width, c.height);
        EXPECT_EQ(info.width, c.width) << c.what;
        EXPECT_EQ(info.height, c.height) << c.what;
        x_->close(w->id);
        EXPECT_EQ(p->finish(std::chrono::seconds(20)).status, 0) << c.what;
    }
}

// A size saved on a larger display, or computed for a grid the screen cannot hold, is cut to
// the screen, and the window lies on it; a smaller saved size is used as it stands.
TEST(WindowOnScreen, TheFirstSizeIsFittedToTheScreenAndTheWindowLiesOnIt) {
    struct Case {
        const char* what;
        int screen_width, screen_height;
        std::string saved;  // window.toml, or empty for none
        int width, height;
    };
    const Case cases[] = {
        {"saved on a larger display", 1920, 1080, "width = 3840.0\nheight = 2160.0\n", 1920, 1080},
        {"saved, smaller than the screen", 1920, 1080, "width = 700.0\nheight = 500.0\n", 700, 500},
        // 120 x 14 x 0.61 + 20 by 35 x 14 x 1.29 + 20 is 1045 x 652.
        {"computed, on a small screen", 800, 600, "", 800, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Xvfb xvfb(c.screen_width, c.screen_height);
        ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
        XClient x(xvfb.display());
        ASSERT_TRUE(x.ok());
        TempDir config_home;
        if (!c.saved.empty()) {
            const auto dir = config_home.path() / "org.brindlow.Brindlow";
            std::filesystem::create_directories(dir);
            std::ofstream(dir / "window.toml") << c.saved;
        }
        Process p({kBrindlow}, {{"DISPLAY", xvfb.display()},
                                {"XDG_CONFIG_HOME", config_home.path().string()},
                                {"WAYLAND_DISPLAY", ""}});
        auto w = x.wait_for_window("Brindlow");
        ASSERT_TRUE(w);
        const WindowInfo info = x.wait_for_size(w->id, c.width, c.height);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        const auto [left, top] = x.position(w->id);
        EXPECT_GE(left, 0);
        EXPECT_GE(top, 0);
        EXPECT_LE(left + info.width, c.screen_width);
        EXPECT_LE(top + info.height, c.screen_height);
        x.close(w->id);
        EXPECT_EQ(p.finish(std::chrono::seconds(20)).status, 0);
    }
}

TEST_F(WindowTest, StartsWhateverLiesInPlaceOfItsPerUserFiles) {
    // A remembered login and a password store that claim 64 GiB each (sparse files), beside a
    // window size that is missing, a named pipe or a link to an endless device: nothing is
    // taken in, waited on or written over, and the window opens at its computed size.
    const std::uintmax_t huge = std::uintmax_t{64} << 30;
    const auto dir = config_home_.path() / "org.brindlow.Brindlow";
    const std::pair<const char*, std::function<void(const std::filesystem::path&)>> cases[] = {
        {"no window size", [](const auto&) {}},
        {"a named pipe", [](const auto& p) { ASSERT_TRUE(make_fifo(p)); }},
        {"a link to /dev/zero", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); }},
    };
    for (const auto& [what, make_window_size] : cases) {
        SCOPED_TRACE(what);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        for (const char* name : {"setup.toml", "credentials"}) make_sparse_file(dir / name, huge);
        make_window_size(dir / "window.toml");
        const auto type = std::filesystem::symlink_status(dir / "window.toml").type();
        std::map<std::string, std::filesystem::file_time_type> written;
        for (const char* name : {"setup.toml", "credentials"})
            written[name] = std::filesystem::last_write_time(dir / name);

        auto p = start({kBrindlow});
        auto w = x_->wait_for_window("Brindlow");
        ASSERT_TRUE(w) << p->finish(std::chrono::seconds(1)).err;
        WindowInfo info = x_->wait_for_size(w->id, 1045, 652);
        EXPECT_EQ(info.width, 1045);
        EXPECT_EQ(info.height, 652);
        x_->close(w->id);
        EXPECT_EQ(p->finish(std::chrono::seconds(20)).status, 0);

        for (const char* name : {"setup.toml", "credentials"}) {
            EXPECT_EQ(std::filesystem::file_size(dir / name), huge) << name;
            EXPECT_EQ(std::filesystem::last_write_time(dir / name), written[name]) << name;
        }
        EXPECT_EQ(std::filesystem::symlink_status(dir / "window.toml").type(), type);
    }
}

// A maximised 1440p window and a 4K screen, every cell of their own colours: the window keeps
// running and draws to its last cell.
TEST(LargeWindow, AScreenFullOfColouredCellsIsDrawnToItsLastCell) {
    struct Size {
        int screen_width, screen_height, width, height;
    };
    for (const Size size : {Size{2560, 1440, 2540, 1400}, Size{3840, 2160, 3840, 2160}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        Xvfb xvfb(size.screen_width, size.screen_height);
        ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
        XClient x(xvfb.display());
        ASSERT_TRUE(x.ok());
        TempDir home;
        const auto dir = home.path() / "test.quill.LocalColours";
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "window.toml") << "width = " << size.width << ".0\nheight = " << size.height << ".0\n";
        Process p({app("local_colours")}, {{"DISPLAY", xvfb.display()},
                                             {"XDG_CONFIG_HOME", home.path().string()},
                                             {"WAYLAND_DISPLAY", ""}});
        auto w = x.wait_for_window("LocalColours");
        ASSERT_TRUE(w);
        const WindowInfo info = x.wait_for_size(w->id, size.width, size.height);
        ASSERT_EQ(info.width, size.width);
        const std::array<int, 3> last{18, 171, 52};
        XClient::ColourSpan seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            seen = x.colour_span(w->id, info.width, info.height, last);
            if ((seen.count > 0 && seen.top > info.height - 40) || !p.running()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ASSERT_TRUE(p.running()) << "the window ended: " << p.finish(std::chrono::seconds(5)).err;
        EXPECT_GT(seen.count, 50) << "the last cell, one of its own colour";
        EXPECT_GT(seen.top, info.height - 40) << "in the last row";
        x.close(w->id);
        EXPECT_EQ(p.finish(std::chrono::seconds(20)).status, 0);
    }
}
