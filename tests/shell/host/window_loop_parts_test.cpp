// The parts of the window loop that decide without a window: when the next frame is due, whether
// the toolkit is at rest after a frame, and whether a frame's picture is the one on screen.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>

#include "shell/host/frame_pacer.hpp"
#include "shell/host/shown_frame.hpp"
#include "shell/host/toolkit_rest.hpp"
#include "support/headless_ui.hpp"

namespace quill::shell {
namespace {

using namespace std::chrono_literals;
using Clock = FramePacer::Clock;

TEST(FramePacer, InputAndWorkLeftOverAreDrawnAtOnceAndAnIdleWindowWaitsForEver) {
    FramePacer pacer;
    const Clock::time_point t0 = Clock::now();
    EXPECT_TRUE(pacer.due(t0)) << "the first frame";
    pacer.drawing(t0);
    EXPECT_FALSE(pacer.due(t0));
    EXPECT_EQ(pacer.wait_ms(t0), -1) << "nothing to do: no timeout at all";
    pacer.input(t0);
    EXPECT_EQ(pacer.wait_ms(t0), 0);
    pacer.drawing(t0);
    pacer.draw_again();
    EXPECT_TRUE(pacer.due(t0));
}

TEST(FramePacer, RepaintDeadlinesComeOnTime) {
    FramePacer pacer;
    const Clock::time_point t0 = Clock::now();
    pacer.drawing(t0);
    pacer.repaint_by(t0 + 100ms);
    pacer.repaint_by(t0 + 250ms);  // the earlier one stands
    EXPECT_FALSE(pacer.due(t0 + 99ms));
    EXPECT_EQ(pacer.wait_ms(t0 + 40ms), 60);
    EXPECT_TRUE(pacer.due(t0 + 100ms));
    pacer.drawing(t0 + 100ms);
    EXPECT_EQ(pacer.wait_ms(t0 + 100ms), -1);
}

TEST(FramePacer, OutputIsDrawnAtOnceAfterAQuietSpellAndPacedDuringAFlood) {
    FramePacer pacer;
    const Clock::time_point t0 = Clock::now();
    pacer.drawing(t0);
    pacer.output();
    EXPECT_TRUE(pacer.due(t0)) << "nothing shown yet";
    pacer.drawing(t0);
    pacer.shown(0ms);
    pacer.output();
    EXPECT_FALSE(pacer.due(t0 + 10ms)) << "more output right after a frame waits";
    EXPECT_EQ(pacer.wait_ms(t0 + 10ms), 20);
    EXPECT_TRUE(pacer.due(t0 + FramePacer::shortest_flood_interval));
    // Input is never held back by the pace: a key during a flood is drawn at once.
    pacer.input(t0 + 1ms);
    EXPECT_TRUE(pacer.due(t0 + 1ms));
    pacer.drawing(t0 + 1ms);
    // A frame drawn for another reason takes the output with it.
    EXPECT_FALSE(pacer.due(t0 + 40ms));
    // The program's answer to the key is drawn as soon as it comes, then the pace resumes.
    pacer.shown(0ms);
    pacer.output();
    EXPECT_TRUE(pacer.due(t0 + 2ms));
    pacer.drawing(t0 + 2ms);
    pacer.shown(0ms);
    pacer.drawing(t0 + 120ms);
    pacer.shown(0ms);
    pacer.output();
    EXPECT_FALSE(pacer.due(t0 + 130ms));
    EXPECT_TRUE(pacer.due(t0 + 120ms + FramePacer::shortest_flood_interval));
}

TEST(FramePacer, TheFloodPaceFollowsWhatFramesCostWithinItsBounds) {
    struct Case {
        const char* what;
        std::chrono::milliseconds cost, interval;
    };
    const Case cases[] = {
        {"cheap frames: the shortest pace", 2ms, FramePacer::shortest_flood_interval},
        {"a 20 ms frame: drawing takes a quarter", 20ms, 80ms},
        {"frames too costly for that: the screen still moves every 100 ms", 60ms,
         FramePacer::longest_flood_interval},
    };
    for (const Case& c : cases) {
        FramePacer pacer;
        Clock::time_point t = Clock::now();
        // The estimate settles over a few frames of the same cost.
        for (int i = 0; i < 30; ++i) {
            pacer.drawing(t);
            pacer.shown(c.cost);
            t += 200ms;
        }
        const auto interval_ms = std::chrono::duration_cast<std::chrono::microseconds>(pacer.flood_interval()).count() / 1000.0;
        EXPECT_NEAR(interval_ms, static_cast<double>(c.interval.count()), 1.0) << c.what;
        pacer.output();
        const Clock::time_point last = t - 200ms;
        EXPECT_FALSE(pacer.due(last + c.interval - 2ms)) << c.what;
        EXPECT_TRUE(pacer.due(last + c.interval + 1ms)) << c.what;
    }
}

TEST(FramePacer, TheFloodPaceCountsFromTheStartOfAFrameSoASlowRenderDoesNotThinTheFrames) {
    // Rendering a whole screen in software can take as long as the pace itself; the next frame
    // is still due one interval after the last one began, not one interval after it ended.
    FramePacer pacer;
    const Clock::time_point t0 = Clock::now();
    pacer.drawing(t0);
    pacer.shown(5ms);
    pacer.output();
    EXPECT_FALSE(pacer.due(t0 + FramePacer::shortest_flood_interval - 1ms));
    EXPECT_TRUE(pacer.due(t0 + FramePacer::shortest_flood_interval));
    // A frame that put nothing new on the screen does not move the pace.
    pacer.drawing(t0 + 5ms);
    pacer.output();
    EXPECT_TRUE(pacer.due(t0 + FramePacer::shortest_flood_interval));
}

// A window of its own that sizes itself, and a field that can be given the focus.
struct Scene {
    bool with_popup = false;
    bool focus_field = false;
    char text[16] = "";

    void draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::Button("button");
        if (focus_field) ImGui::SetKeyboardFocusHere();
        focus_field = false;
        ImGui::InputText("##field", text, sizeof text);
        ImGui::End();
        if (with_popup) {
            ImGui::Begin("sized", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing);
            ImGui::TextUnformatted("measured on its first frame");
            ImGui::End();
        }
    }
};

// Frames of the scene until the toolkit is at rest; how many that took (at most 10).
int frames_to_rest(test::HeadlessUi&, ToolkitRest& rest, Scene& scene) {
    for (int n = 1; n <= 10; ++n) {
        test::draw_frame({}, [&] { scene.draw(); });
        if (!rest.settling()) return n;
    }
    return 10;
}

TEST(ToolkitRest, FocusRequestsAndWindowsThatSizeThemselvesNeedFurtherFrames) {
    test::HeadlessUi ui;
    ToolkitRest rest;
    Scene scene;
    frames_to_rest(ui, rest, scene);
    EXPECT_EQ(frames_to_rest(ui, rest, scene), 1) << "a steady scene rests at once";

    scene.focus_field = true;
    EXPECT_GT(frames_to_rest(ui, rest, scene), 1) << "a focus request is taken in a later frame";
    EXPECT_TRUE(ImGui::GetActiveID() != 0) << "and the field has it once at rest";

    scene.with_popup = true;
    test::draw_frame({}, [&] { scene.draw(); });
    EXPECT_TRUE(ToolkitRest::window_hidden_to_measure()) << "its first frame leaves the new window out";
    EXPECT_TRUE(rest.settling());
    EXPECT_LT(frames_to_rest(ui, rest, scene), 10);
    EXPECT_FALSE(ToolkitRest::window_hidden_to_measure());
}

TEST(ToolkitRest, AClickIsNotAtRestUntilTheFrameAfterTheToolkitSawItsRelease) {
    test::HeadlessUi ui;
    ToolkitRest rest;
    Scene scene;
    frames_to_rest(ui, rest, scene);
    ImGui::GetIO().MousePos = ImVec2(20, 12);
    ImGui::GetIO().MouseDown[0] = true;
    test::draw_frame({}, [&] { scene.draw(); });
    EXPECT_TRUE(rest.settling()) << "pressed";
    ImGui::GetIO().MouseDown[0] = false;
    test::draw_frame({}, [&] { scene.draw(); });
    EXPECT_TRUE(rest.settling()) << "released: what the click did is drawn next";
    EXPECT_EQ(frames_to_rest(ui, rest, scene), 1);
}

TEST(ShownFrame, OnlyWhatChangedIsDrawnAgainUnlessTheScreenLostIt) {
    test::HeadlessUi ui;  // 1280 x 800
    Scene scene;
    ShownFrame shown;
    const PixelArea screen{0, 0, 1280, 800};
    const std::function<void()> draw = [&] { scene.draw(); };
    test::draw_frame({}, draw);
    EXPECT_EQ(shown.changes(*ImGui::GetDrawData()), std::vector<PixelArea>{screen}) << "nothing is on screen yet";
    for (int i = 0; i < 3; ++i) test::draw_frame({}, draw);
    shown.changes(*ImGui::GetDrawData());
    test::draw_frame({}, draw);
    EXPECT_TRUE(shown.changes(*ImGui::GetDrawData()).empty()) << "the same picture";

    std::strcpy(scene.text, "changed");
    test::draw_frame({}, draw);
    const std::vector<PixelArea> typed = shown.changes(*ImGui::GetDrawData());
    ASSERT_FALSE(typed.empty()) << "other text";
    const PixelArea window{0, 0, 300, 200};
    for (const PixelArea& a : typed) {
        EXPECT_EQ(a.meet(window.join({0, 0, 320, 224})), a) << "only the field's tiles, inside the scene's window";
    }
    test::draw_frame({}, draw);
    EXPECT_TRUE(shown.changes(*ImGui::GetDrawData()).empty());

    shown.forget();
    EXPECT_EQ(shown.changes(*ImGui::GetDrawData()), std::vector<PixelArea>{screen}) << "exposed, resized or shown again";
}

}  // namespace
}  // namespace quill::shell
