// The application object built and drawn without a window.

#include <gtest/gtest.h>

#include <imgui.h>

#include "config/config.hpp"
#include "platform/runtime.hpp"
#include "support/drawn_text.hpp"
#include "support/headless_ui.hpp"

using namespace quill;

TEST(HeadlessFrame, AppIsBuiltAndDrawsFramesWithoutAWindow) {
    test::HeadlessUi ui;
    test::RecordingWindow window;
    auto runtime = platform::Runtime::start(2);
    ASSERT_TRUE(runtime);
    auto cfg = config::load_config("[app]\nname = \"T\"\nid = \"test.quill.Headless\"\n");
    ASSERT_TRUE(cfg);
    auto app = shell::ShellApp::create(window, **runtime, *cfg, false);
    ASSERT_TRUE(app);
    for (int i = 0; i < 3; ++i) ui.frame(*app, window);
    EXPECT_EQ(app->controller.screen.rows, 35u);
    EXPECT_EQ(app->controller.screen.cols, 120u);
    EXPECT_EQ(window.close_requests, 0);
    // The frames drew the login form: its window holds text, and the toolkit has something to
    // put on screen.
    const ImDrawData* drawn = ImGui::GetDrawData();
    ASSERT_NE(drawn, nullptr);
    EXPECT_GT(drawn->TotalVtxCount, 0);
    EXPECT_FALSE(test::drawn_text("quill_central").empty());
}
