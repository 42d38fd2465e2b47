// The window draws a frame only where it changed the picture: after every frame of what a user
// does, that picture must be the one a whole redraw of the same frame gives, pixel for pixel.
// Also: screens far larger than the default window draw at all.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/ui/dialog.hpp"
#include "shell/ui/dialogs.hpp"
#include "support/app_harness.hpp"
#include "support/frame_inputs.hpp"
#include "support/offscreen_picture.hpp"

namespace quill::shell {
namespace {

using test::AppHarness;

// The harness window and every OffscreenPictures in this file use this one size, so the
// incremental and the whole drawing of a frame cover the same pixels and can be compared directly.
constexpr int width = 1045, height = 652;

// A running session with a prompt, its output sent by the test.
struct RunningApp {
    // If the harness fails to start, the constructor returns early with session left empty; each
    // test checks ui.ready() before touching session or the controller.
    explicit RunningApp(const std::string& config = test::ssh_head, bool kiosk = false)
        : ui(config, kiosk, width, height) {
        if (!ui.ready()) return;
        session = test::attach_test_session(ui.app->controller);
        // Sets the Running state directly, with no connection step, so the test session's output
        // reaches the screen at once.
        ui.app->controller.state = state::Running{};
        // A coloured prompt: bold green "user@host", reset, blue "~", reset. Its SGR colour
        // changes give the first frames more than plain text to redraw.
        session->output("\x1b[1;32muser@host\x1b[0m:\x1b[34m~\x1b[0m$ ");
    }
    AppHarness ui;
    // Empty only when the harness was not ready, because the constructor returned before
    // attaching.
    std::optional<test::TestSession> session;
};

// One user action in a sequence: what labels the failure message, and act changes the running app
// before the frames that follow it.
struct Step {
    const char* what;
    std::function<void(RunningApp&)> act;
};

// Each step, then frames until the toolkit settles, each frame drawn both ways and compared.
void expect_alike_through(RunningApp& app, const std::vector<Step>& steps) {
    // Made per call, so each sequence compares against pictures that start fresh at the harness's
    // size.
    test::OffscreenPictures pictures(width, height);
    ASSERT_TRUE(pictures.ready()) << SDL_GetError();
    // Draws up to four frames. Only the first gets the given input, and the rest are empty so the
    // toolkit's follow-up frames are checked too. It stops at the first frame whose two drawings
    // differ, so a step reports at most one failure.
    auto frames = [&](const char* what, const term::FrameInput& input) {
        for (int i = 0; i < 4; ++i) {
            app.ui.draw(i == 0 ? input : term::FrameInput{});
            pictures.draw();
            // An engaged result holds a description of the mismatch. An empty one means both
            // drawings were alike.
            if (auto d = pictures.difference()) {
                ADD_FAILURE() << what << ", frame " << i << ": " << *d;
                return;
            }
        }
    };
    // Frames before any step, so the first step is compared against a screen that has already been
    // drawn once.
    frames("first frames", {});
    for (const Step& step : steps) {
        // Step and frames alternate: each change is checked on the frames right after it, before
        // the next change can hide a stale region.
        step.act(app);
        frames(step.what, {});
    }
}

TEST(DamageLimitedFrames, EachFramePaintsWhatAWholeRedrawPaints) {
    // Builds a Step action that captures its own copy of text, so the action stays valid after the
    // temporary string is gone.
    auto output = [](std::string text) { return [text](RunningApp& a) { a.session->output(text); }; };
    // Same as output but replaces the controller's screen state, to show or remove a state card.
    auto state = [](ScreenState s) { return [s](RunningApp& a) { a.ui.app->controller.state = s; }; };
    struct Sequence {
        const char* name;
        std::vector<Step> steps;
        bool kiosk = false;
        std::string config = test::ssh_head;
    };
    std::vector<std::string> scroll;
    // Each sequence gets its own app, so nothing drawn by one can mask a stale region in another.
    // The kiosk sequence's extra config lines give it an overlay keyboard, which its steps
    // dereference.
    const std::vector<Sequence> sequences{
        {.name = "typing at a prompt",
         .steps = {{"l", output("l")},
                   {"s", output("s")},
                   {"space", output(" ")},
                   {"rubbed out", output("\b \b")},
                   {"coloured", output("\x1b[41;97mX\x1b[0m")},
                   {"enter", output("\r\n")}}},
        {.name = "the cursor moving",
         .steps = {{"down right", output("\x1b[10;40H")},
                   {"up left", output("\x1b[2;2H")},
                   {"hidden", output("\x1b[?25l")},
                   {"shown", output("\x1b[?25h\x1b[20;1H")}}},
        {.name = "a menu over the terminal",
         .steps = {{"opened",
                    [](RunningApp& a) {
                        // Opens the menu at (200, 150) in the phase of a menu that opened this
                        // very frame, without going through a click.
                        a.ui.app->ui.menu = MenuState{term::Point{200, 150}, left_top, MenuState::Phase::OpenedThisFrame};
                    }},
                   {"output under it", output("text under the menu\r\n")},
                   {"closed", [](RunningApp& a) { a.ui.app->ui.menu = MenuState{}; }}}},
        {.name = "a state card",
         .steps = {{"interrupted", state(state::Interrupted{Clock::now() + std::chrono::hours(1)})},
                   {"lost", state(state::ConnectionLost{Clock::now() + std::chrono::hours(1)})},
                   {"running again", state(state::Running{})}}},
        {.name = "a dialog over the floating keyboard",
         .steps = {{"keyboard shown", [](RunningApp& a) { a.ui.app->ui.keyboard->visible = true; }},
                   {"dialog opened",
                    [](RunningApp& a) { open_dialog(a.ui.app->ui.dialog, Dialog::pin_entry(PinPurpose::Exit)); }},
                   {"digit typed", [](RunningApp& a) { a.ui.app->ui.dialog.pin.assign("1"); }},
                   {"dialog closed", [](RunningApp& a) { a.ui.app->ui.dialog = {}; }},
                   {"keyboard hidden", [](RunningApp& a) { a.ui.app->ui.keyboard->visible = false; }}},
         .kiosk = true,
         .config = std::string(test::ssh_head) + "[kiosk]\nkeyboard_mode = \"overlay\"\n"},
        {.name = "a scroll",
         .steps = {{"a screenful and more", output([] {
                        std::string s;
                        // Sixty lines, with the foreground cycling through SGR 30 to 37 by i % 8.
                        // This is more than the screen holds, so the terminal scrolls and most of
                        // the picture moves in one step.
                        for (int i = 0; i < 60; ++i) s += "\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\r\n";
                        return s;
                    }())},
                   {"one more line", output("\x1b[0mone more\r\n")}}},
        {.name = "a resize",
         .steps = {{"smaller", [](RunningApp&) { ImGui::GetIO().DisplaySize = ImVec2(800, 500); }},
                   {"output", output("after the resize\r\n")},
                   {"larger again", [](RunningApp&) { ImGui::GetIO().DisplaySize = ImVec2(width, height); }}}},
    };
    // SCOPED_TRACE tags every failure with the sequence's name. An ASSERT failing inside the loop
    // ends the whole test, not just that sequence.
    for (const Sequence& s : sequences) {
        SCOPED_TRACE(s.name);
        RunningApp app(s.config, s.kiosk);
        ASSERT_TRUE(app.ui.ready());
        expect_alike_through(app, s.steps);
    }
}

TEST(DamageLimitedFrames, AKeyAtAnIdlePromptRedrawsAFewCellsOnly) {
    RunningApp app;
    ASSERT_TRUE(app.ui.ready());
    test::OffscreenPictures pictures(width, height);
    ASSERT_TRUE(pictures.ready());
    // Four frames without input let the first full drawing and any follow-up frames pass, so the
    // counting below sees only what the typed key causes.
    for (int i = 0; i < 4; ++i) {
        app.ui.draw();
        pictures.draw();
    }
    app.session->output("x");
    // Pixel areas are summed across all four frames. A long long keeps a 1045 x 652 window's count
    // far from overflow.
    long long drawn = 0;
    for (int i = 0; i < 4; ++i) {
        app.ui.draw();
        // pictures.draw() returns the areas it redrew for this frame. Their sizes add up to the
        // pixels the key really cost.
        for (const PixelArea& a : pictures.draw()) drawn += a.pixels();
    }
    EXPECT_GT(drawn, 0) << "the typed character is drawn";
    // The character's cell and the cursor's next to it lie in one or two tiles of each row
    // they touch.
    EXPECT_LE(drawn, 4 * ShownFrame::tile * ShownFrame::tile) << "of " << width * height << " pixels";
    // A small redraw is only acceptable if the picture still matches a whole redraw.
    EXPECT_FALSE(pictures.difference());
}

// Every cell its own colours, and a glyph in every cell but the last: the most vertices a
// screen can ask for, and a last cell that shows its background only.
std::string coloured_screen(int rows, int cols) {
    // Cursor home first, so the screen is filled from the top-left whatever came before.
    std::string out = "\x1b[H";
    for (int r = 0; r < rows; ++r) {
        // Each row starts with an explicit cursor move to column 1, so the layout does not depend
        // on how the terminal wraps at the right edge.
        out += "\x1b[" + std::to_string(r + 1) + ";1H";
        for (int c = 0; c < cols; ++c) {
            const int i = r * cols + c;
            // Foreground and background come from the 216-colour cube of the 256-colour palette
            // (indices 16 to 231). The background is offset by i*7+3, so neighbours differ. For
            // example, i = 1 gives foreground 17, background 26 and glyph '"'. Glyphs cycle
            // through the 94 printable ASCII characters starting at '!'. The last cell gets a
            // space, so only its background is drawn there.
            out += "\x1b[38;5;" + std::to_string(16 + i % 216) + ";48;5;" + std::to_string(16 + (i * 7 + 3) % 216) +
                   "m" + (i == rows * cols - 1 ? ' ' : static_cast<char>('!' + i % 94));
        }
    }
    return out;
}

TEST(LargeScreens, AFullyColouredScreenOf480By127CellsDrawsToItsLastCell) {
    const int w = 3840, h = 2160;
    AppHarness ui(test::ssh_head, false, w, h);
    ASSERT_TRUE(ui.ready());
    auto session = test::attach_test_session(ui.app->controller);
    ui.app->controller.state = state::Running{};
    // Two frames let the terminal lay out its cells before their size and the screen's rows and
    // columns are read.
    ui.draw_frames(2);
    const auto cell = ui.app->ui.terminal.cell_size;
    // A zero width would put the sampled point at x = 0 instead of inside the last cell.
    ASSERT_GT(cell.width, 0);
    const int cols = static_cast<int>(ui.app->controller.screen.cols), rows = static_cast<int>(ui.app->controller.screen.rows);
    EXPECT_GE(cols, 480);
    EXPECT_GE(rows, 127);
    // Hiding the cursor keeps it from being drawn over the last cell, whose colour is sampled
    // below.
    session.output(coloured_screen(rows, cols) + "\x1b[?25l");
    ui.draw_frames(2);
    const ImDrawList& terminal = *ImGui::FindWindowByName("quill_central")->DrawList;
    // 1 << 16 is 65536, the number of vertices a 16-bit index can address. Going past it checks
    // that drawing copes with more.
    EXPECT_GT(terminal.VtxBuffer.Size, 1 << 16) << "more vertices than 16-bit indices name";

    test::OffscreenPictures pictures(w, h);
    ASSERT_TRUE(pictures.ready());
    pictures.draw();
    // The middle of the last cell.
    const int i = rows * cols - 1;
    // Repeats coloured_screen's background formula for the last cell's index.
    const int bg = 16 + (i * 7 + 3) % 216;
    auto level = [](int v) { return v == 0 ? 0 : 55 + 40 * v; };
    const int m = bg - 16;
    // Converts the palette entry to RGB with the usual cube levels 0, 95, 135, 175, 215 and 255.
    // For example, m = 95 gives 95/36 = 2, (95/6)%6 = 3 and 95%6 = 5, which is levels 135, 175 and
    // 255, or 0x87AFFF.
    const std::uint32_t expect = (level(m / 36) << 16) | (level((m / 6) % 6) << 8) | level(m % 6);
    // The centre of the last cell, taking cell offsets from the picture's top-left corner. The
    // sampled point lies in the cell's background, because that cell holds a space.
    const int x = static_cast<int>((cols - 1) * cell.width + cell.width / 2);
    const int y = static_cast<int>((rows - 1) * cell.height + cell.height / 2);
    EXPECT_EQ(pictures.rgb_at(x, y), expect);
}

TEST(LargeScreens, AScreenFullOfGlyphsFromTheSecondFontDraws) {
    // Glyphs that the terminal's first font lacks are drawn in one batch with the second font's
    // texture: a whole screen of them is far more vertices than 16-bit indices name.
    const int w = 3840, h = 2160;
    AppHarness ui(test::ssh_head, false, w, h);
    ASSERT_TRUE(ui.ready());
    // Without a second font there would be no separate batch to test.
    ASSERT_NE(ui.app->ui.fonts.terminal_rest(), nullptr);
    auto session = test::attach_test_session(ui.app->controller);
    ui.app->controller.state = state::Running{};
    ui.draw_frames(2);
    const std::size_t cells = ui.app->controller.screen.rows * ui.app->controller.screen.cols;
    std::string spades = "\x1b[H";
    // U+2660 is three bytes in UTF-8. One spade per cell, starting from home, covers the whole
    // screen.
    for (std::size_t i = 0; i < cells; ++i) spades += "\u2660";
    session.output(spades);
    ui.draw_frames(2);
    test::OffscreenPictures pictures(w, h);
    ASSERT_TRUE(pictures.ready());
    pictures.draw();
    const ImDrawList& terminal = *ImGui::FindWindowByName("quill_central")->DrawList;
    // More than four vertices per cell on average shows that every cell's glyph reached the draw
    // list.
    EXPECT_GT(terminal.VtxBuffer.Size, 4 * static_cast<int>(cells));
}

}  // namespace
}  // namespace quill::shell
