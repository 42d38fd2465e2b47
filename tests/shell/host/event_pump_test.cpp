// The window loop's event pump: events sent through SDL's own queue (events subsystem only, no
// window) and taken a frame at a time, as the loop takes them.

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

#include "shell/host/event_pump.hpp"

namespace quill::shell {
namespace {

// The key symbol comes from SDL's current keymap for the scancode, and name() prints the scancode,
// so cases are written in scancodes.
SDL_Event key(Uint32 type, SDL_Scancode code) {
    SDL_Event e{};
    e.type = type;
    // The state has to agree with the type, as it does in events SDL makes itself.
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    return e;
}
SDL_Event down(SDL_Scancode code) { return key(SDL_KEYDOWN, code); }
SDL_Event up(SDL_Scancode code) { return key(SDL_KEYUP, code); }

// Always the left button; `which` is 0, as for a real mouse, unless a caller passes
// SDL_TOUCH_MOUSEID to mark the change as one SDL made from a touch.
SDL_Event button(Uint32 type, int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = type;
    e.button.which = which;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return e;
}
SDL_Event press(int x, int y) { return button(SDL_MOUSEBUTTONDOWN, x, y); }
SDL_Event release(int x, int y) { return button(SDL_MOUSEBUTTONUP, x, y); }
SDL_Event motion(int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.which = which;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}
// Only the type and a finger id are filled in; name() reads only the type.
SDL_Event finger(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = 1;
    return e;
}
SDL_Event text(const char* typed) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // snprintf cuts the text to fit SDL's fixed buffer and always ends it with a zero.
    std::snprintf(e.text.text, sizeof e.text.text, "%s", typed);
    return e;
}

// A short name of each event, to compare frames at a glance.
std::string name(const SDL_Event& e) {
    // Button and motion events are named by x alone, so each case gives its positions distinct x
    // values and keeps y at 0.
    switch (e.type) {
        case SDL_KEYDOWN: return std::string("down ") + SDL_GetScancodeName(e.key.keysym.scancode);
        case SDL_KEYUP: return std::string("up ") + SDL_GetScancodeName(e.key.keysym.scancode);
        case SDL_MOUSEBUTTONDOWN: return "press " + std::to_string(e.button.x);
        case SDL_MOUSEBUTTONUP: return "release " + std::to_string(e.button.x);
        case SDL_MOUSEMOTION: return "move " + std::to_string(e.motion.x);
        case SDL_FINGERDOWN: return "finger down";
        case SDL_FINGERUP: return "finger up";
        case SDL_FINGERMOTION: return "finger move";
        case SDL_TEXTINPUT: return std::string("text ") + e.text.text;
        default: return "other";
    }
}

// SDL starts with the events subsystem only for each test and is shut down after it, so no window
// is needed.
class Pump : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }

    // Queues the events, then takes frames until the pump holds nothing back.
    std::vector<std::vector<std::string>> frames(const std::vector<SDL_Event>& events) { return frames(pump, events); }
    // Pushes every event first, then takes one frame with zero wait and keeps taking while the
    // pump reports held events; a frame in which nothing is released shows as an empty list.
    static std::vector<std::vector<std::string>> frames(EventPump& from, const std::vector<SDL_Event>& events) {
        // SDL_PushEvent returns 1 once the event is queued; any other result fails the
        // expectation.
        for (SDL_Event e : events) EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        std::vector<std::vector<std::string>> out;
        do {
            std::vector<std::string> names;
            for (const SDL_Event& e : from.take(0)) names.push_back(name(e));
            out.push_back(std::move(names));
        } while (from.holding());
        return out;
    }

    // Without a toolkit context no focus ever moves.
    EventPump pump;
};

using Frames = std::vector<std::vector<std::string>>;

// A release whose key was pressed earlier in the same frame is kept for the next frame, together
// with everything queued after it, so that press and release are seen in separate frames.
TEST_F(Pump, AReleaseOfAKeyPressedInTheSameFrameWaitsWithEverythingAfterIt) {
    struct Case {
        const char* what;
        std::vector<SDL_Event> events;
        Frames frames;
    };
    const std::vector<Case> cases = {
        {"a tap", {down(SDL_SCANCODE_A), up(SDL_SCANCODE_A)}, {{"down A"}, {"up A"}}},
        {"the events after a held release keep their place",
         {down(SDL_SCANCODE_A), up(SDL_SCANCODE_A), down(SDL_SCANCODE_B)},
         {{"down A"}, {"up A", "down B"}}},
        {"a release of a key pressed in an earlier frame passes",
         {up(SDL_SCANCODE_A), down(SDL_SCANCODE_B)},
         {{"up A", "down B"}}},
        {"another key's release in the same frame passes",
         {down(SDL_SCANCODE_A), up(SDL_SCANCODE_B)},
         {{"down A", "up B"}}},
        {"the same key tapped twice gives four frames",
         {down(SDL_SCANCODE_TAB), up(SDL_SCANCODE_TAB), down(SDL_SCANCODE_TAB), up(SDL_SCANCODE_TAB)},
         {{"down Tab"}, {"up Tab", "down Tab"}, {"up Tab"}}},
        {"typing: each release waits for the frame after its press",
         {down(SDL_SCANCODE_A), down(SDL_SCANCODE_B), up(SDL_SCANCODE_A), up(SDL_SCANCODE_B)},
         {{"down A", "down B"}, {"up A", "up B"}}},
    };
    // The fixture's pump is shared by all the cases, so each must leave it empty, or leftovers
    // would spill into the next case's frames.
    for (const Case& c : cases) {
        EXPECT_EQ(frames(c.events), c.frames) << c.what;
        EXPECT_TRUE(pump.take(0).empty()) << c.what << ": left over";
    }
}

// Each frame passes one button change at most; a move before a press rides with it, while a move
// after a press waits for a later frame, so each press is taken at the position where it happened.
TEST_F(Pump, AFrameTakesOneButtonChangeWithThePointerWhereItHappened) {
    struct Case {
        const char* what;
        std::vector<SDL_Event> events;
        Frames frames;
    };
    const std::vector<Case> cases = {
        {"a click within one frame is a press, then a release",
         {press(5, 5), release(5, 5)},
         {{"press 5"}, {"release 5"}}},
        {"taps on two keys: each press and release alone, each where it happened",
         {motion(10, 0), press(10, 0), release(10, 0), motion(90, 0), press(90, 0), release(90, 0)},
         {{"move 10", "press 10"}, {"release 10"}, {"move 90", "press 90"}, {"release 90"}}},
        {"a move after a press waits, so the press is taken where it was",
         {press(10, 0), motion(90, 0), press(90, 0)},
         {{"press 10"}, {"move 90", "press 90"}}},
        {"a release after a move waits: the toolkit sees the drag before its end",
         {press(10, 0), motion(40, 0), release(40, 0)},
         {{"press 10"}, {"move 40"}, {"release 40"}}},
        {"keys and text keep their place among the taps",
         {press(10, 0), text("a"), release(10, 0), down(SDL_SCANCODE_B), press(20, 0), text("c")},
         {{"press 10", "text a"}, {"release 10", "down B"}, {"press 20", "text c"}}},
        {"a touch: its finger events stay beside the button changes SDL makes of it",
         {motion(30, 0, SDL_TOUCH_MOUSEID), button(SDL_MOUSEBUTTONDOWN, 30, 0, SDL_TOUCH_MOUSEID),
          finger(SDL_FINGERDOWN), button(SDL_MOUSEBUTTONUP, 30, 0, SDL_TOUCH_MOUSEID), finger(SDL_FINGERUP)},
         {{"move 30", "press 30", "finger down"}, {"release 30", "finger up"}}},
        {"a finger's move between its press and release waits with the release",
         {button(SDL_MOUSEBUTTONDOWN, 30, 0, SDL_TOUCH_MOUSEID), finger(SDL_FINGERDOWN), finger(SDL_FINGERMOTION),
          motion(32, 0, SDL_TOUCH_MOUSEID), button(SDL_MOUSEBUTTONUP, 32, 0, SDL_TOUCH_MOUSEID), finger(SDL_FINGERUP)},
         {{"press 30", "finger down", "finger move"}, {"move 32"}, {"release 32", "finger up"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frames(c.events), c.frames) << c.what;
        EXPECT_TRUE(pump.take(0).empty()) << c.what << ": left over";
    }
}

// Twenty press and release pairs queued at once come out as 40 frames of one event each: frame 2i
// is the press at x = i and frame 2i + 1 its release.
TEST_F(Pump, ManyTapsInOneFrameAreTrickledOnePerFrameAndNoneIsLost) {
    std::vector<SDL_Event> taps;
    for (int i = 0; i < 20; ++i) {
        taps.push_back(press(i, 0));
        taps.push_back(release(i, 0));
    }
    const Frames got = frames(taps);
    ASSERT_EQ(got.size(), 40u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(got[2 * i], std::vector<std::string>{"press " + std::to_string(i)});
        EXPECT_EQ(got[2 * i + 1], std::vector<std::string>{"release " + std::to_string(i)});
    }
}

// The callback given to EventPump tells whether the toolkit is still moving the focus; events
// after a key that starts such a move wait until it reports false, for eight frames at most.
TEST_F(Pump, EventsAfterAKeyThatMovesTheFocusWaitUntilTheToolkitHasMovedIt) {
    struct Case {
        const char* what;
        int moving;  // frames the toolkit takes to move the focus
        std::vector<SDL_Event> events;
        Frames frames;
    };
    const std::vector<Case> cases = {
        {"the Tab's release passes, the letter after it waits",
         2,
         {down(SDL_SCANCODE_TAB), up(SDL_SCANCODE_TAB), down(SDL_SCANCODE_A), up(SDL_SCANCODE_A)},
         {{"down Tab"}, {"up Tab"}, {}, {"down A"}, {"up A"}}},
        {"a letter pressed before the Tab's release keeps its place after the wait",
         1,
         {down(SDL_SCANCODE_TAB), down(SDL_SCANCODE_A), up(SDL_SCANCODE_TAB), up(SDL_SCANCODE_A)},
         {{"down Tab"}, {"up Tab"}, {"down A"}, {"up A"}}},
        {"a Tab the toolkit does not act on holds nothing back",
         0,
         {down(SDL_SCANCODE_TAB), up(SDL_SCANCODE_TAB), down(SDL_SCANCODE_A)},
         {{"down Tab"}, {"up Tab", "down A"}}},
        {"a toolkit that never comes to rest holds them back for eight frames at most",
         1000,
         {down(SDL_SCANCODE_TAB), up(SDL_SCANCODE_TAB), down(SDL_SCANCODE_A)},
         {{"down Tab"}, {"up Tab"}, {}, {}, {}, {}, {}, {}, {}, {"down A"}}},
    };
    for (const Case& c : cases) {
        int moving = 0;
        // True while `moving` is above zero, counting it down on each call: with 2 it answers true
        // twice, then false from then on.
        EventPump tabbing([&moving] { return moving > 0 && moving-- > 0; });
        // The toolkit starts moving the focus in the frame that sees the Tab.
        SDL_Event first = c.events.front();
        // The first event is taken alone while `moving` is still 0, so the toolkit only starts to
        // move the focus after the frame that saw the Tab.
        ASSERT_EQ(SDL_PushEvent(&first), 1);
        // Starts with one empty frame, which collects whatever that first take passes on.
        Frames got = {{}};
        for (const SDL_Event& e : tabbing.take(0)) got.front().push_back(name(e));
        moving = c.moving;
        // The remaining events are queued only now, after `moving` has been set.
        const Frames rest = frames(tabbing, std::vector<SDL_Event>(c.events.begin() + 1, c.events.end()));
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_EQ(got, c.frames) << c.what;
        EXPECT_TRUE(tabbing.take(0).empty()) << c.what << ": left over";
    }
}

TEST_F(Pump, ButtonChangesWaitWhileTheToolkitMovesTheFocusAndKeepTheirPlace) {
    struct Case {
        const char* what;
        int moving;  // frames the toolkit takes to move the focus
        Frames frames;
    };
    const std::vector<Case> cases = {
        {"at rest, nothing waits", 0, {{"press 10", "text a"}, {"release 10"}}},
        {"a focus moving for two frames", 2, {{}, {}, {"press 10", "text a"}, {"release 10"}}},
        {"a focus that never lands holds them eight frames at most", 1000,
         {{}, {}, {}, {}, {}, {}, {}, {}, {"press 10", "text a"}, {"release 10"}}},
    };
    for (const Case& c : cases) {
        int moving = c.moving;
        // Here `moving` is set before the first take, so the focus is already moving when the
        // press arrives, and even the first frame waits.
        EventPump focusing([&moving] { return moving > 0 && moving-- > 0; });
        EXPECT_EQ(frames(focusing, {press(10, 0), text("a"), release(10, 0)}), c.frames) << c.what;
        EXPECT_TRUE(focusing.take(0).empty()) << c.what << ": left over";
    }
}

// With nothing queued, a take with no wait and one with a wait both return empty, and nothing is
// left held.
TEST_F(Pump, AnEmptyQueueGivesAnEmptyFrameOnceTheWaitRunsOut) {
    EXPECT_TRUE(pump.take(0).empty());
    EXPECT_TRUE(pump.take(20).empty());
    EXPECT_FALSE(pump.holding());
}

// Down and up of the same key in one queue: the first take passes only the down and holds back the
// up.
TEST_F(Pump, AHeldReleaseIsTakenWithoutWaiting) {
    for (SDL_Event e : {down(SDL_SCANCODE_A), up(SDL_SCANCODE_A)}) SDL_PushEvent(&e);
    ASSERT_EQ(pump.take(0).size(), 1u);
    ASSERT_TRUE(pump.holding());
    // A wait that would never end on an empty queue: the held release comes at once.
    const std::vector<SDL_Event> next = pump.take(-1);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(name(next[0]), "up A");
}

}  // namespace
}  // namespace quill::shell
