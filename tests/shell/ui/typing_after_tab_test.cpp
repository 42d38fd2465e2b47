// Keys typed right after Tab on the login form, taken a frame at a time by the window's event
// pump from SDL's own queue (events subsystem only, no window), collected as the window loop
// collects them and drawn by the app headless: however many arrive in one frame, each reaches
// the field that has the focus when it comes.

#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "shell/host/event_pump.hpp"
#include "shell/host/sdl_input.hpp"
#include "support/app_harness.hpp"

using namespace quill;
using test::AppHarness;

namespace {

// A key of a US layout: Tab or a lower-case letter (SDL's own key map needs the video subsystem).
SDL_Event key(Uint32 type, SDL_Keycode sym) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode =
        sym == SDLK_TAB ? SDL_SCANCODE_TAB : static_cast<SDL_Scancode>(SDL_SCANCODE_A + (sym - SDLK_a));
    return e;
}

SDL_Event typed(char c) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.text[0] = c;
    return e;
}

// A key pressed and let go, as a fast typist (or a typing tool) gives it: down, its text, up.
void append_tap(std::vector<SDL_Event>& events, SDL_Keycode sym, bool text) {
    events.push_back(key(SDL_KEYDOWN, sym));
    if (text) events.push_back(typed(static_cast<char>(sym)));
    events.push_back(key(SDL_KEYUP, sym));
}

class TypingAfterTab : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }

    // Queues all the events at once, then draws frames as the window loop does until the pump
    // holds nothing back, and a few more.
    void deliver(AppHarness& ui, const std::vector<SDL_Event>& events) {
        for (SDL_Event e : events) ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        for (int frame = 0; frame < 100; ++frame) {
            for (const SDL_Event& e : pump.take(0)) collector.add(e);
            ui.draw(collector.take());
            if (!pump.holding() && SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 0) {
                break;
            }
        }
        ui.draw_frames(4);
    }

    shell::EventPump pump;
    shell::SdlInputCollector collector{[]() -> std::optional<std::string> { return std::nullopt; }};
};

}  // namespace

TEST_F(TypingAfterTab, TabAndTheTextAfterItInOneFrameLandInTheNextFieldWhole) {
    AppHarness ui(test::ssh_head);
    ASSERT_TRUE(ui.ready());
    shell::ShellController& controller = ui.app->controller;
    ui.draw_frames(3);
    ASSERT_EQ(controller.form.focus_field, shell::LoginField::Server);
    deliver(ui, [] {
        std::vector<SDL_Event> events;
        for (char c : std::string("host")) append_tap(events, c, true);
        return events;
    }());
    ASSERT_EQ(controller.form.server, "host");

    // Tab, the user name, Tab and the password, all queued before the next frame.
    std::vector<SDL_Event> events;
    append_tap(events, SDLK_TAB, false);
    for (char c : std::string("userrev")) append_tap(events, c, true);
    append_tap(events, SDLK_TAB, false);
    for (char c : std::string("pw")) append_tap(events, c, true);
    deliver(ui, events);
    EXPECT_EQ(controller.form.server, "host");
    EXPECT_EQ(controller.form.username, "userrev");
    EXPECT_EQ(controller.form.password.view(), "pw");
    EXPECT_EQ(controller.form.focus_field, shell::LoginField::Password);
}
