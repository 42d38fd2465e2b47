// The kiosk's on-screen keyboard: key sizes and rows, the Shift and Ctrl latches and layers, and
// where each tapped key is delivered.

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "config/keyboard.hpp"
#include "shell/host/fonts.hpp"
#include "shell/ui/shell_app.hpp"
#include "shell/ui/keyboard_panel.hpp"
#include "support/app_harness.hpp"
#include "support/drawn_text.hpp"
#include "support/ui_probe.hpp"

using namespace quill;
using shell::OnScreenKey;
using Kind = shell::OnScreenKey::Kind;

namespace {

// These helpers build the three kinds of tap: text to type, a character to send with Ctrl, and a
// special key with no text.
OnScreenKey typed(std::string t) { return {Kind::TypedText, std::move(t), term::Key::Other}; }
OnScreenKey ctrl(std::string t) { return {Kind::CtrlChar, std::move(t), term::Key::Other}; }
OnScreenKey special(term::Key key) { return {Kind::Key, {}, key}; }

// A tap as a failure message shows it.
std::string describe(const OnScreenKey& key) {
    // Special keys are shown as their enum's number, and other keys as their text.
    return key.kind == Kind::Key ? "key " + std::to_string(static_cast<int>(key.key)) : key.text;
}

// Both layers are parsed from row strings, as the configuration gives them. visible is set so the
// panel draws.
shell::OnScreenKeyboard keyboard_of(const std::vector<std::string>& rows, const std::vector<std::string>& shift_rows) {
    shell::OnScreenKeyboard k;
    k.layout = config::parse_keyboard_layout(rows);
    k.shift_layout = config::parse_keyboard_layout(shift_rows);
    k.visible = true;
    return k;
}

// The keyboard drawn alone in a window of its own, `width` points wide, without padding.
struct PanelUnderTest {
    // The headless display is 1600 by 800, wider than any panel these tests draw.
    test::HeadlessUi ui;
    shell::OnScreenKeyboard keyboard;
    std::vector<OnScreenKey> keys;
    float width;
    float height;

    PanelUnderTest(shell::OnScreenKeyboard k, float w, float h = 110)
        : ui(1600, 800), keyboard(std::move(k)), width(w), height(h) {}

    // The returned callable draws one frame: the panel alone at the origin, width by height, with
    // window padding pushed to 0 so key positions are measured from the window's edge. Keys tapped
    // during that frame are appended to keys.
    std::function<void()> draw() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width, height));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("kb", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            shell::keyboard_panel(keyboard, keys);
            ImGui::End();
            ImGui::PopStyleVar();
        };
    }
    // A key's ID is built from its row, its index in the row and the label it shows. The same slot
    // showing another label, such as on the Shift layer, is therefore a different widget.
    ImGuiID key_id(int row, int index, std::string_view label) {
        return test::widget_id("kb", {std::string_view("quill_keys"), row, index, label});
    }
    std::optional<test::FoundWidget> locate(int row, int index, std::string_view label) {
        // The window is probed every 2 points to measure the key's box.
        return test::locate_widget("kb", key_id(row, index, label), draw(), 2.0f);
    }
    // Taps a key; false when it is not drawn.
    bool tap(int row, int index, std::string_view label) {
        // A coarser 8-point search is enough to find a point on the key. The click is then made
        // over further drawn frames, through which the tap is delivered.
        auto found = test::find_widget("kb", key_id(row, index, label), draw(), 8.0f);
        if (!found) return false;
        test::click_at(*found, draw());
        return true;
    }
};

// The second row is the widest of these layers: Shift, Ctrl and the space bar.
const std::vector<std::string> letters = {"a b c", "{shift} {ctrl} {space}"};
const std::vector<std::string> capitals = {"A B C", "{shift} {ctrl} {space}"};

}  // namespace

TEST(KeyboardKeys, EachKeyShowsItsLabelAndTheWideOnesAreWiderThanALetter) {
    // How wide a key is drawn against a letter key on the same keyboard.
    enum class Size { Letter, Wide, Wider, Widest };
    struct Case {
        const char* token;
        std::string_view shown;  // what the key shows
        Size size;
    };
    // Each token is paired with the label it must show and its size class against a letter key.
    const Case cases[] = {
        {.token = "{tab}", .shown = "Tab \xE2\x87\xA5", .size = Size::Wide},
        {.token = "{bksp}", .shown = "Bksp", .size = Size::Wide},
        {.token = "{ctrl}", .shown = "Ctrl", .size = Size::Wide},
        {.token = "{enter}", .shown = "Enter", .size = Size::Wider},
        {.token = "{shift}", .shown = "\xE2\x87\xA7", .size = Size::Wider},
        {.token = "{space}", .shown = " ", .size = Size::Widest},
        {.token = "{esc}", .shown = "Esc", .size = Size::Letter},
        {.token = "{up}", .shown = "\xE2\x86\x91", .size = Size::Letter},
        {.token = "{down}", .shown = "\xE2\x86\x93", .size = Size::Letter},
        {.token = "{left}", .shown = "\xE2\x86\x90", .size = Size::Letter},
        {.token = "{right}", .shown = "\xE2\x86\x92", .size = Size::Letter},
        {.token = "{home}", .shown = "Home", .size = Size::Letter},
        {.token = "{end}", .shown = "End", .size = Size::Letter},
        {.token = "{pgup}", .shown = "PgUp", .size = Size::Letter},
        {.token = "{pgdn}", .shown = "PgDn", .size = Size::Letter},
        {.token = "{del}", .shown = "Del", .size = Size::Letter},
        {.token = "{ins}", .shown = "Ins", .size = Size::Letter},
        {.token = "{f1}", .shown = "F1", .size = Size::Letter},
        {.token = "{f12}", .shown = "F12", .size = Size::Letter},
        {.token = "q", .shown = "q", .size = Size::Letter},
        {.token = "\xC3\xA9", .shown = "\xC3\xA9", .size = Size::Letter},
    };
    // One keyboard, three keys a row, each followed by a letter key to measure it against.
    constexpr int per_row = 3;
    constexpr float step = 3.0f;  // a width is found short by less than two steps
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Each case token is followed by an x, three cases to a row, so a row reads like "{tab} x
        // {bksp} x {ctrl} x".
        if (i % per_row == 0) rows.emplace_back();
        rows.back() += std::string(rows.back().empty() ? "" : " ") + cases[i].token + " x";
    }
    // There is no Shift layer. Each row gets 50 points of height, seven rows for the 21 cases.
    PanelUnderTest p(keyboard_of(rows, {}), 1600, 50.0f * static_cast<float>(rows.size()));
    // The window's own faces: the toolkit's default one has no arrows.
    const shell::Fonts fonts = shell::Fonts::install(14);
    // One probing pass maps every widget of the window to its box, at 3-point spacing.
    const auto widgets = test::locate_widgets("kb", p.draw(), step);
    std::string labels;  // as the frame draws them, key by key: spaces draw nothing
    std::map<Size, std::vector<float>> widths;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const int row = static_cast<int>(i / per_row);
        // The case's key sits at an even index and its x right after it.
        const int index = static_cast<int>(i % per_row) * 2;
        const auto key = widgets.find(p.key_id(row, index, c.shown));
        const auto letter = widgets.find(p.key_id(row, index + 1, "x"));
        ASSERT_TRUE(key != widgets.end() && letter != widgets.end()) << c.token;
        const float width = key->second.width();
        if (c.size == Size::Letter) {
            EXPECT_NEAR(width, letter->second.width(), 2 * step) << c.token << " is as wide as a letter";
        } else {
            EXPECT_GT(width, letter->second.width() + 2 * step) << c.token << " is wider than a letter";
        }
        widths[c.size].push_back(width);
        // The expected text is each label with its spaces removed, followed by x, in key order;
        // the space bar adds nothing.
        labels += test::without_spaces(std::string(c.shown)) + "x";
    }
    EXPECT_EQ(test::drawn_text("kb"), labels);

    // Keys of one size are alike; each size is wider than the one below it, and the space bar
    // wider than any two other keys.
    const auto [wide_min, wide_max] = std::ranges::minmax(widths[Size::Wide]);
    const auto [wider_min, wider_max] = std::ranges::minmax(widths[Size::Wider]);
    EXPECT_LT(wide_max - wide_min, 2 * step) << "Tab, Bksp and Ctrl are alike";
    EXPECT_LT(wider_max - wider_min, 2 * step) << "Enter and Shift are alike";
    EXPECT_GT(wider_min, wide_max) << "Enter and Shift are wider than Tab";
    EXPECT_GT(widths[Size::Widest].front(), 2 * wider_max);
}

TEST(KeyboardKeys, TheUnitWidthStaysWithin24And90AndRowsAreCentredOnAQuarterOfAnEighth) {
    // unit_width(available, keys, units) takes 4 points per key off the width and shares the rest
    // among the units, kept between 24 and 90. For example, 800 wide with 14 keys gives (800 - 56)
    // / 15 = 49.6. 10000 gives about 663, capped at 90, and 100 gives about 2.9, raised to 24.
    EXPECT_EQ(shell::unit_width(10000, 14, 15), 90.0f);
    EXPECT_EQ(shell::unit_width(100, 14, 15), 24.0f);
    EXPECT_FLOAT_EQ(shell::unit_width(800, 14, 15), (800.0f - 56) / 15);
    // leading_space(available, row) is half the room left over, rounded to 1/32. A row wider than
    // the space gets 0 rather than a negative lead, and 99.99 leaves 0.005, which rounds down to
    // 0.
    EXPECT_EQ(shell::leading_space(100, 120), 0.0f);
    EXPECT_EQ(shell::leading_space(100.0f, 99.95f), 0.03125f);  // 0.025 to the nearest 1/32
    EXPECT_EQ(shell::leading_space(100.0f, 99.99f), 0.0f);
}

TEST(KeyboardPanel, KeysAreSizedToTheWidestRowAndRowsCentred) {
    // Widest row: 3 keys, 1.75 + 1.5 + 5 = 8.25 units.
    PanelUnderTest p(keyboard_of(letters, capitals), 600);
    // The widest row has 3 keys at 4 points each, so unit = 588 / 8.25, about 71.3.
    const float unit = (600.0f - 4 * 3) / 8.25f;
    auto a = p.locate(0, 0, "a");
    auto c = p.locate(0, 2, "c");
    auto space = p.locate(1, 2, " ");
    ASSERT_TRUE(a && c && space);
    EXPECT_NEAR(a->width(), unit, 4);
    // Keys are about 46 points tall whatever their width.
    EXPECT_NEAR(a->height(), 46, 4);
    EXPECT_NEAR(space->width(), 5 * unit, 4);
    // The first row is 3 x 4 + 3 units wide, centred.
    const float lead = (600.0f - (12 + 3 * unit)) / 2;
    EXPECT_NEAR(a->min.x, lead, 3);
    EXPECT_NEAR(600 - c->max.x, lead + 4, 3) << "the row's width counts a gap after its last key";
    EXPECT_NEAR(space->min.y - a->max.y, 4, 3) << "rows 4 apart";
}

TEST(KeyboardPanel, AVeryWideWindowStopsAt90AndANarrowOneAt24) {
    PanelUnderTest wide(keyboard_of(letters, capitals), 1500);
    auto a = wide.locate(0, 0, "a");
    auto b = wide.locate(0, 1, "b");
    ASSERT_TRUE(a && b);
    EXPECT_NEAR(a->width(), 90, 3);
    // 1488 / 8.25 is about 180, capped at 90. The row's width counts a gap after its last key, so
    // its visible middle lies 2 points left of the window's middle. The midpoint of a and b lies
    // about half a key left of the row's middle, hence the wide tolerance.
    EXPECT_NEAR((a->min.x + b->max.x) / 2, 1500.0f / 2 - 2, 48) << "still centred";

    // Ten keys in 100 points give (100 - 40) / 10 = 6, raised to 24, so the row needs 280 points.
    PanelUnderTest narrow(keyboard_of({"a b c d e f g h i j"}, {}), 100);
    auto first = narrow.locate(0, 0, "a");
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->width(), 24, 3);
    EXPECT_NEAR(first->min.x, 0, 2) << "a row wider than the panel starts at its left edge";
}

TEST(KeyboardPanel, RowsThatBreakTheGrammarAreLeftOut) {
    PanelUnderTest p(keyboard_of({"a b", "{nope} c", "d"}, {}), 600);
    // The middle row holds an unknown token and is dropped whole, c included, so d moves up to row
    // 1.
    EXPECT_EQ(p.keyboard.layout.rows.size(), 2u);
    EXPECT_TRUE(p.locate(0, 0, "a"));
    EXPECT_TRUE(p.locate(1, 0, "d"));
    EXPECT_FALSE(p.locate(1, 1, "c"));
}

TEST(KeyboardPanel, LiteralAndSpecialKeysMakeTheirEvents) {
    PanelUnderTest p(keyboard_of({"a \xC3\xA9 {esc} {space}"}, {}), 600);
    // Each tap is delivered through drawn frames, and keys records the events in tap order.
    ASSERT_TRUE(p.tap(0, 0, "a"));
    ASSERT_TRUE(p.tap(0, 1, "\xC3\xA9"));
    ASSERT_TRUE(p.tap(0, 2, "Esc"));
    ASSERT_TRUE(p.tap(0, 3, " "));
    // Plain characters, multi-byte ones included, type their text. Esc and the space bar give
    // special keys rather than typed text.
    EXPECT_EQ(p.keys,
              (std::vector{typed("a"), typed("\xC3\xA9"), special(term::Key::Escape), special(term::Key::Space)}));
}

TEST(KeyboardPanel, CtrlLatchesForTheNextKeyOnly) {
    // Both layers put Shift and Ctrl in the same slots, so these keys stay reachable after Shift
    // switches layers.
    PanelUnderTest p(keyboard_of({"c 1 \xC3\xA9x {esc}", "{shift} {ctrl}"}, {"C 1 \xC3\xA9x {esc}", "{shift} {ctrl}"}),
                     600);
    // Tapping Ctrl emits nothing; it only latches.
    ASSERT_TRUE(p.tap(1, 1, "Ctrl"));
    EXPECT_TRUE(p.keyboard.ctrl_latched);
    EXPECT_TRUE(p.keys.empty());
    // The next key goes out as a Ctrl character, and the latch drops.
    ASSERT_TRUE(p.tap(0, 0, "c"));
    EXPECT_FALSE(p.keyboard.ctrl_latched);
    // A second c, with no latch set, is plain typed text.
    ASSERT_TRUE(p.tap(0, 0, "c"));
    ASSERT_TRUE(p.tap(1, 1, "Ctrl"));
    ASSERT_TRUE(p.tap(0, 2, "\xC3\xA9x"));  // only the first character goes
    ASSERT_TRUE(p.tap(1, 1, "Ctrl"));
    ASSERT_TRUE(p.tap(1, 0, "\xE2\x87\xA7"));  // Shift as well
    ASSERT_TRUE(p.tap(0, 3, "Esc"));          // a special key uses both latches up
    EXPECT_FALSE(p.keyboard.ctrl_latched);
    EXPECT_FALSE(p.keyboard.shift_latched);
    ASSERT_TRUE(p.tap(1, 1, "Ctrl"));
    ASSERT_TRUE(p.tap(1, 1, "Ctrl"));  // twice: off again
    EXPECT_FALSE(p.keyboard.ctrl_latched);
    // There is one event per non-modifier tap, and the Shift tap before Esc leaves Esc's event
    // unchanged.
    EXPECT_EQ(p.keys, (std::vector{ctrl("c"), typed("c"), ctrl("\xC3\xA9"), special(term::Key::Escape)}));
}

TEST(KeyboardPanel, ShiftShowsTheOtherLayerForOneKey) {
    PanelUnderTest p(keyboard_of(letters, capitals), 600);
    // Shift latches without emitting an event and switches the drawn layer.
    ASSERT_TRUE(p.tap(1, 0, "\xE2\x87\xA7"));
    EXPECT_TRUE(p.keyboard.shift_latched);
    EXPECT_TRUE(p.keys.empty());
    // While Shift is latched, lowercase a is not drawn; its slot shows A.
    EXPECT_FALSE(p.locate(0, 0, "a"));
    // After one key from the shifted layer the latch drops and the lower layer returns.
    ASSERT_TRUE(p.tap(0, 0, "A"));
    EXPECT_FALSE(p.keyboard.shift_latched);
    ASSERT_TRUE(p.tap(0, 0, "a"));
    ASSERT_TRUE(p.tap(1, 0, "\xE2\x87\xA7"));
    ASSERT_TRUE(p.tap(1, 0, "\xE2\x87\xA7"));  // twice: off, no event
    EXPECT_FALSE(p.keyboard.shift_latched);
    ASSERT_TRUE(p.tap(0, 1, "b"));
    EXPECT_EQ(p.keys, (std::vector{typed("A"), typed("a"), typed("b")}));
}

TEST(KeyboardPanel, TheLatchesSurviveHidingTheKeyboard) {
    PanelUnderTest p(keyboard_of(letters, capitals), 600);
    // The latch lives in the keyboard object, and hiding and showing it again does not reset the
    // latch.
    ASSERT_TRUE(p.tap(1, 1, "Ctrl"));
    p.keyboard.visible = false;
    p.keyboard.visible = true;
    ASSERT_TRUE(p.tap(0, 0, "a"));
    // The letter tapped after the keyboard is shown again still goes out as Ctrl a.
    EXPECT_EQ(p.keys, std::vector{ctrl("a")});
}

// ---- delivery -----------------------------------------------------------------------------

namespace {

// Builds a string from raw byte values, so control bytes, including 0, can be spelled out.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

}  // namespace

TEST(ScreenKeyRouting, ARunningProgramGetsTheKeysBytes) {
    struct Case {
        OnScreenKey key;
        std::string sent;  // empty: nothing written
    };
    // Ctrl maps a letter in either case to the same byte (c and C both give 0x03), and also maps
    // @, space, [, backslash and ]. A digit or a multi-byte character with Ctrl writes nothing.
    // Arrows, editing keys and function keys send escape sequences, and Other sends nothing.
    const Case cases[] = {
        {typed("a"), "a"},
        {typed("\xC3\xA9"), "\xC3\xA9"},
        {ctrl("c"), bytes({0x03})},
        {ctrl("C"), bytes({0x03})},
        {ctrl("a"), bytes({0x01})},
        {ctrl("z"), bytes({0x1A})},
        {ctrl("@"), bytes({0x00})},
        {ctrl(" "), bytes({0x00})},
        {ctrl("["), bytes({0x1B})},
        {ctrl("\\"), bytes({0x1C})},
        {ctrl("]"), bytes({0x1D})},
        {ctrl("1"), ""},
        {ctrl("\xC3\xA9"), ""},
        {special(term::Key::Space), " "},
        {special(term::Key::Escape), "\x1B"},
        {special(term::Key::Tab), "\t"},  // Shift is never held
        {special(term::Key::Backspace), bytes({0x7F})},
        {special(term::Key::Enter), "\r"},
        {special(term::Key::Up), "\x1B[A"},
        {special(term::Key::Down), "\x1B[B"},
        {special(term::Key::Right), "\x1B[C"},
        {special(term::Key::Left), "\x1B[D"},
        {special(term::Key::Insert), "\x1B[2~"},
        {special(term::Key::Delete), "\x1B[3~"},
        {special(term::Key::Home), "\x1B[H"},
        {special(term::Key::End), "\x1B[F"},
        {special(term::Key::PageUp), "\x1B[5~"},
        {special(term::Key::PageDown), "\x1B[6~"},
        {special(term::Key::F1), "\x1BOP"},
        {special(term::Key::F5), "\x1B[15~"},
        {special(term::Key::F12), "\x1B[24~"},
        {special(term::Key::Other), ""},
    };
    test::AppHarness t(test::ssh_app_toml, true);
    ASSERT_TRUE(t.ready());
    t.app->controller.state = shell::state::Running{};
    // Attaches a session whose writes are recorded; each case clears them first so its check sees
    // only its own key.
    auto writes = t.attach_recording_session();
    for (const Case& c : cases) {
        writes->clear();
        t.screen_key(c.key);
        if (c.sent.empty()) {
            EXPECT_TRUE(writes->empty()) << describe(c.key);
        } else {
            EXPECT_EQ(*writes, std::vector{c.sent}) << describe(c.key);
        }
    }
    // Without a session nothing happens.
    t.app->controller.current_session.reset();
    t.screen_key(typed("a"));
}

TEST(ScreenKeyRouting, AnOpenDialogTakesDigitsAndBkspOnly) {
    test::AppHarness t(test::ssh_app_toml, true);
    ASSERT_TRUE(t.ready());
    t.app->controller.state = shell::state::Running{};
    auto writes = t.attach_recording_session();
    // While a dialog is open, keys go to its PIN field.
    shell::open_dialog(t.app->ui.dialog, shell::Dialog::logout_confirm());
    t.app->ui.menu.phase = shell::MenuState::Phase::Open;  // the dialog comes first anyway
    // Worked example: "12" adds 12. "3a" is refused whole, not just its a. a, Ctrl 4, Enter and
    // Space are dropped. 5 makes 125, Backspace makes 12, and 7 makes 127.
    for (const OnScreenKey& key : {typed("12"), typed("3a"), typed("a"), ctrl("4"), special(term::Key::Enter),
                                   special(term::Key::Space), typed("5"), special(term::Key::Backspace), typed("7")}) {
        t.screen_key(key);
    }
    EXPECT_EQ(t.app->ui.dialog.pin.view(), "127");
    EXPECT_TRUE(t.app->ui.dialog.open()) << "the keyboard never confirms a dialog";
    // Nothing reaches the session while the dialog takes the keys.
    EXPECT_TRUE(writes->empty());
}

TEST(ScreenKeyRouting, AnOpenMenuOrTrustQuestionDropsKeys) {
    // Pass 0 blocks with an open menu; pass 1 blocks with a pending trust question whose sender is
    // empty.
    for (int blocker = 0; blocker < 2; ++blocker) {
        test::AppHarness t(test::ssh_app_toml, true);
        ASSERT_TRUE(t.ready());
        t.app->controller.state = shell::state::Running{};
        auto writes = t.attach_recording_session();
        if (blocker == 0) {
            t.app->ui.menu.phase = shell::MenuState::Phase::Open;
        } else {
            t.app->controller.pending_question = shell::TrustQuestion{"SHA256:x", {}};
        }
        t.screen_key(typed("a"));
        t.screen_key(special(term::Key::Enter));
        t.app->ui.menu.phase = shell::MenuState::Phase::Closed;
        t.app->controller.pending_question.reset();
        // Once the blocker is gone the next key goes straight through, and the two keys pressed
        // while blocked are never delivered late.
        t.screen_key(typed("b"));
        EXPECT_EQ(*writes, std::vector<std::string>{"b"}) << "dropped, not queued";

        // The same blockers are tried on the login screen, where a menu opened in this very frame
        // also counts as open.
        t.app->controller.state = shell::state::LoginScreen{};
        t.app->ui.menu.phase =
            blocker == 0 ? shell::MenuState::Phase::OpenedThisFrame : shell::MenuState::Phase::Closed;
        if (blocker == 1) t.app->controller.pending_question = shell::TrustQuestion{"SHA256:x", {}};
        // focus_request starts false so the check can see that a dropped key does not ask for the
        // form's focus.
        t.app->controller.form.focus_request = false;
        t.screen_key(typed("x"));
        EXPECT_TRUE(t.app->controller.form.username.empty() && t.app->controller.form.server.empty());
        EXPECT_FALSE(t.app->controller.form.focus_request);
    }
}

TEST(ScreenKeyRouting, OtherStatesDropKeys) {
    test::AppHarness t(test::ssh_app_toml, true);
    ASSERT_TRUE(t.ready());
    auto writes = t.attach_recording_session();
    const auto now = shell::Clock::now();
    // In every state other than Running and the login screen, neither the session nor the form
    // takes keys.
    for (const shell::ScreenState& s :
         {shell::ScreenState{shell::state::Connecting{}}, shell::ScreenState{shell::state::Reconnecting{}},
          shell::ScreenState{shell::state::Interrupted{now}}, shell::ScreenState{shell::state::ConnectionLost{now}},
          shell::ScreenState{shell::state::ProgramError{"x"}}}) {
        t.app->controller.state = s;
        t.screen_key(typed("a"));
        t.screen_key(special(term::Key::Enter));
    }
    EXPECT_TRUE(writes->empty());
    EXPECT_TRUE(t.app->controller.form.username.empty() && t.app->controller.form.server.empty());
}

TEST(ScreenKeyRouting, TheLoginFormsFieldsAreEditedAndTabCycles) {
    test::AppHarness t(test::ssh_app_toml, true);
    ASSERT_TRUE(t.ready());  // kiosk, no saved login: a PIN field too
    auto& form = t.app->controller.form;
    // Worked example from the Server field: ho and st make host, Backspace makes hos, and Space
    // adds a space. Tab moves to Username, where é is typed, then u, which Backspace removes; Ctrl
    // c is dropped. Tab moves to Password for pw, Tab moves to KioskPin for 1234, and F1 is
    // dropped.
    form.focus_field = shell::LoginField::Server;
    for (const OnScreenKey& key :
         {typed("ho"), typed("st"), special(term::Key::Backspace), special(term::Key::Space), special(term::Key::Tab),
          typed("\xC3\xA9"), typed("u"), special(term::Key::Backspace), ctrl("c"), special(term::Key::Tab), typed("pw"),
          special(term::Key::Tab), typed("1234"), special(term::Key::F1)}) {
        // The flag is reset before each key, so every key, even a dropped one, must set it again.
        form.focus_request = false;
        t.screen_key(key);
        EXPECT_TRUE(form.focus_request) << "after every key, a dropped one too: " << describe(key);
    }
    EXPECT_EQ(form.server, "hos ");
    EXPECT_EQ(form.username, "\xC3\xA9");
    EXPECT_EQ(form.password.view(), "pw");
    EXPECT_EQ(form.kiosk_pin.view(), "1234");
    EXPECT_EQ(form.focus_field, shell::LoginField::KioskPin);
    t.screen_key(special(term::Key::Tab));
    EXPECT_EQ(form.focus_field, shell::LoginField::Server) << "from the last field back to the first";
}

TEST(ScreenKeyRouting, TheFieldsFollowTheConfigurationAndTheSavedLogin) {
    struct Case {
        // toml is the configuration, kiosk the harness mode, and saved installs an empty saved
        // setup. order lists the fields Tab visits, starting from the first.
        std::string toml;
        bool kiosk = false;
        bool saved = false;
        std::vector<shell::LoginField> order;
    };
    using F = shell::LoginField;
    // A server set in the configuration removes the Server field from the form.
    const std::string fixed = std::string(test::ssh_app_toml) + "server = \"example.org\"\n";
    // Server appears only when no server is configured, and KioskPin only in kiosk mode without a
    // saved setup.
    const Case cases[] = {
        {.toml = std::string(test::ssh_app_toml), .order = {F::Server, F::Username, F::Password}},
        {.toml = std::string(test::ssh_app_toml),
         .kiosk = true,
         .order = {F::Server, F::Username, F::Password, F::KioskPin}},
        {.toml = std::string(test::ssh_app_toml),
         .kiosk = true,
         .saved = true,
         .order = {F::Server, F::Username, F::Password}},
        {.toml = fixed, .order = {F::Username, F::Password}},
        {.toml = fixed, .kiosk = true, .order = {F::Username, F::Password, F::KioskPin}},
    };
    for (const Case& c : cases) {
        test::AppHarness t(c.toml, c.kiosk);
        ASSERT_TRUE(t.ready());
        if (c.saved) t.app->controller.saved = shell::SavedSetup{};
        ASSERT_FALSE(t.app->controller.kiosk && t.app->controller.can_auto_login())
            << "password-only mode has its own test";
        // A focus outside the editable fields moves to the first one.
        for (F outside : {F::Server, F::KioskPin}) {
            // Only fields this case leaves out are tried as a stray focus.
            if (std::find(c.order.begin(), c.order.end(), outside) != c.order.end()) continue;
            t.app->controller.form.focus_field = outside;
            // Empty text edits nothing, so any change of focus comes from the key being handled.
            t.screen_key(typed(""));
            EXPECT_EQ(t.app->controller.form.focus_field, c.order.front());
        }
        t.app->controller.form.focus_field = c.order.front();
        // Tab is walked from the first field, recording each stop; one more Tab must wrap back to
        // the first.
        std::vector<F> seen{t.app->controller.form.focus_field};
        for (std::size_t i = 1; i < c.order.size(); ++i) {
            t.screen_key(special(term::Key::Tab));
            seen.push_back(t.app->controller.form.focus_field);
        }
        EXPECT_EQ(seen, c.order) << c.toml << c.kiosk << c.saved;
        t.screen_key(special(term::Key::Tab));
        EXPECT_EQ(t.app->controller.form.focus_field, c.order.front());
    }
}

TEST(ScreenKeyRouting, EnterOnTheLoginFormConnectsAsTheButtonDoes) {
    test::AppHarness t(test::ssh_app_toml, true);
    ASSERT_TRUE(t.ready());
    // Enter on an empty form tries to connect as the button does and fails on the missing server,
    // showing the configured message.
    t.screen_key(special(term::Key::Enter));
    EXPECT_EQ(t.app->controller.form.login_error, t.app->controller.settings.text.missing_server);
    // Server, user and password are filled in through the keyboard and then Enter is pressed; the
    // state must move to Connecting with the error cleared.
    for (const OnScreenKey& key : {typed("127.0.0.1:1"), special(term::Key::Tab), typed("user"),
                                   special(term::Key::Tab), typed("pw"), special(term::Key::Enter)}) {
        t.screen_key(key);
    }
    EXPECT_TRUE(std::holds_alternative<shell::state::Connecting>(t.app->controller.state));
    EXPECT_FALSE(t.app->controller.form.login_error);
}

TEST(ScreenKeyRouting, WithARememberedLoginTheKioskFormTakesThePasswordOnly) {
    test::AppHarness t(test::ssh_app_toml, true);
    ASSERT_TRUE(t.ready());
    // A saved server and user with no PIN let the kiosk log in from the saved setup.
    t.app->controller.saved = shell::SavedSetup{.server = "example.org", .username = "user", .kiosk_pin = std::nullopt};
    ASSERT_TRUE(t.app->controller.can_auto_login());
    t.app->controller.form.focus_field = shell::LoginField::Server;
    // A key with focus on Server moves focus to Password, the only field here, and types there.
    t.screen_key(typed("pw"));
    EXPECT_EQ(t.app->controller.form.focus_field, shell::LoginField::Password);
    t.screen_key(special(term::Key::Tab));
    // Tab has no other field to move to.
    EXPECT_EQ(t.app->controller.form.focus_field, shell::LoginField::Password);
    t.screen_key(typed("!"));
    EXPECT_EQ(t.app->controller.form.password.view(), "pw!");
    // The typed text never reached the server field.
    EXPECT_TRUE(t.app->controller.form.server.empty());
}

namespace {

// The fill of `key` as the last frame drew it in "kb": the first of its vertices in one of the
// button colours.
std::optional<ImU32> key_fill(const test::FoundWidget& key) {
    // Returns nullopt when the panel's window has not been drawn.
    ImGuiWindow* w = ImGui::FindWindowByName("kb");
    if (w == nullptr) return std::nullopt;
    // Only vertices coloured as a plain, hovered or active button are matched, so text and other
    // shapes are skipped.
    const ImU32 fills[] = {ImGui::GetColorU32(ImGuiCol_Button), ImGui::GetColorU32(ImGuiCol_ButtonHovered),
                           ImGui::GetColorU32(ImGuiCol_ButtonActive)};
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
        // The key was found by hovering points 2 apart: its corners lie up to that beyond.
        constexpr float found_within = 2.5f;
        const bool inside = v.pos.x >= key.min.x - found_within && v.pos.x <= key.max.x + found_within &&
                            v.pos.y >= key.min.y - found_within && v.pos.y <= key.max.y + found_within;
        // The first matching vertex decides. A key with no vertex in a button colour gives
        // nullopt.
        if (inside && std::ranges::find(fills, v.col) != std::end(fills)) return v.col;
    }
    return std::nullopt;
}

}  // namespace

// A finger leaves the pointer on the key it tapped last. That key looks like every other key
// that is not latched: Shift tapped twice does not look latched, a letter does not look held.
TEST(KeyboardPanel, TheLastTappedKeyIsNotLeftHighlighted) {
    PanelUnderTest p(keyboard_of(letters, capitals), 600);
    const auto shift = p.locate(1, 0, "\xE2\x87\xA7");
    const auto b = p.locate(0, 1, "b");
    ASSERT_TRUE(shift && b);
    // Two frames are drawn with the pointer resting on a key without a press, so any hover state
    // has settled.
    const auto rest_at = [&](const test::FoundWidget& key) {
        test::draw_frame(test::hover_at(key.centre()), p.draw());
        test::draw_frame(test::hover_at(key.centre()), p.draw());
    };
    rest_at(*b);
    // Shift's fill while the pointer rests on another key is the reference look for an unlatched
    // key.
    const auto plain = key_fill(*shift);
    ASSERT_TRUE(plain);

    ASSERT_TRUE(p.tap(1, 0, "\xE2\x87\xA7"));
    rest_at(*shift);
    ASSERT_TRUE(p.keyboard.shift_latched);
    // A latched Shift is drawn with a fill that differs from the reference.
    EXPECT_NE(key_fill(*shift), plain) << "latched, it shows so";
    ASSERT_TRUE(p.tap(1, 0, "\xE2\x87\xA7"));
    rest_at(*shift);
    ASSERT_FALSE(p.keyboard.shift_latched);
    // After the second tap, Shift's fill matches the reference even though the pointer still rests
    // on it.
    EXPECT_EQ(key_fill(*shift), plain) << "let go, Shift looks latched";
    ASSERT_TRUE(p.tap(0, 1, "b"));
    rest_at(*b);
    // b under the resting pointer is compared with Shift's fill, drawn while the pointer was
    // elsewhere.
    EXPECT_EQ(key_fill(*b), key_fill(*shift)) << "the tapped letter stays lit";
}
