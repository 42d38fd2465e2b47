// The toolkit's pointer and buttons as the frame's events leave them, whatever SDL's own state
// says by the time the frame starts.

#include <gtest/gtest.h>

#include <imgui.h>

#include <cfloat>
#include <tuple>

#include "shell/host/sdl_input.hpp"
#include "shell/host/toolkit_pointer.hpp"

namespace quill::shell {
namespace {

SDL_Event button(Uint32 type, Uint8 which, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = which;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event left_window() {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_LEAVE;
    return e;
}

class Pointer : public ::testing::Test {
protected:
    void SetUp() override { ImGui::CreateContext(); }
    void TearDown() override { ImGui::DestroyContext(); }

    // A frame as the loop makes it: the platform layer's reading (here: the pointer somewhere
    // else, every button up), then the events' one on top.
    ImGuiIO& frame(std::initializer_list<SDL_Event> events) {
        for (const SDL_Event& e : events) pointer.see(e);
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(500, 500);
        for (bool& down : io.MouseDown) down = false;
        pointer.apply();
        return io;
    }

    ToolkitPointer pointer;
};

TEST_F(Pointer, ButtonsAndPositionAreTheEventsOnes) {
    ImGuiIO& io = frame({button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20)});
    EXPECT_TRUE(io.MouseDown[0]);
    EXPECT_EQ(io.MousePos.x, 10);
    EXPECT_EQ(io.MousePos.y, 20);
    // Held on through a frame without events, though SDL says nothing is down.
    EXPECT_TRUE(frame({}).MouseDown[0]);
    // Every frame hands back the one context's io: read it again, never assign it to itself.
    frame({button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 11, 21)});
    EXPECT_FALSE(io.MouseDown[0]);
    EXPECT_EQ(io.MousePos.x, 11);
    // The secondary button is the toolkit's button 1, the middle one its 2.
    frame({button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 1), button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 1, 1)});
    EXPECT_TRUE(io.MouseDown[1]);
    EXPECT_TRUE(io.MouseDown[2]);
    EXPECT_FALSE(io.MouseDown[0]);
}

TEST_F(Pointer, LeavingTheWindowForgetsThePointerUnlessAButtonDragsIt) {
    frame({button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20)});
    EXPECT_EQ(frame({left_window()}).MousePos.x, 10) << "a held button still drags it";
    frame({button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 10, 20)});
    EXPECT_EQ(frame({left_window()}).MousePos.x, -FLT_MAX);
}

// At two pixels a point the window system's positions are halved, alike for the toolkit and
// for the frame's input (which the terminal and the on-screen keys read), mouse and touch.
TEST_F(Pointer, OnADenseDisplayTheToolkitAndTheFrameInputSeeOnePointInPoints) {
    constexpr float points_per_pixel = 0.5f;
    ToolkitPointer dense(points_per_pixel);
    SdlInputCollector input(points_per_pixel);
    SDL_Event moved{};
    moved.type = SDL_MOUSEMOTION;
    moved.motion.x = 301;
    moved.motion.y = 201;
    SDL_Event touched = button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1001, 601);
    touched.button.which = SDL_TOUCH_MOUSEID;
    for (const auto& [event, x, y] : {std::tuple{moved, 150.5f, 100.5f}, std::tuple{touched, 500.5f, 300.5f}}) {
        dense.see(event);
        input.add(event);
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(0, 0);
        dense.apply();
        EXPECT_EQ(io.MousePos.x, x);
        EXPECT_EQ(io.MousePos.y, y);
        const term::FrameInput frame = input.take();
        ASSERT_TRUE(frame.pointer);
        EXPECT_EQ(frame.pointer->x, x);
        EXPECT_EQ(frame.pointer->y, y);
    }
}

}  // namespace
}  // namespace quill::shell
