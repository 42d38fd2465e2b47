// Template filling, colour texts and the on-screen keyboard's row grammar.

#include <gtest/gtest.h>

#include "config/color.hpp"
#include "config/config.hpp"
#include "config/keyboard.hpp"
#include "config/text.hpp"

using namespace quill::config;

// Each case pins one rule of fill_template. A name fills every place it appears. Unknown names,
// and names that differ in case or spacing, stay as written. In "{{server}}" only the inner pair
// is filled. A value holding a later pair's placeholder is filled by that later pair, giving "K
// K". A value is never refilled by its own pair, so x="{x}" stays "{x}". Pair order does not
// decide output order: "{b}{a}" gives "21".
TEST(FillTemplate, Cases) {
    using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;
    struct Case {
        std::string templ;
        Pairs pairs;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Connecting to {server}...", {{"server", "example"}}, "Connecting to example..."},
        {"{secs}/{secs}", {{"secs", "3"}}, "3/3"},
        {"{user} on {server}", {{"server", "h"}}, "{user} on h"},
        {"{{server}}", {{"server", "h"}}, "{h}"},
        {"{server} {new}", {{"server", "{new}"}, {"new", "K"}}, "K K"},
        {"{server} {new}", {{"server", "{server}"}, {"new", "K"}}, "{server} K"},
        {"a{x}b{x}c", {{"x", ""}}, "abc"},
        {"no placeholders", {{"server", "h"}}, "no placeholders"},
        {"{Server} { server}", {{"server", "h"}}, "{Server} { server}"},
        {"{x}{x}{x}", {{"x", "{x}"}}, "{x}{x}{x}"},
        {"{b}{a}", {{"a", "1"}, {"b", "2"}}, "21"},
    };
    // Streaming the template after the check names the failing case in the test output.
    for (const auto& c : cases) EXPECT_EQ(fill_template(c.templ, c.pairs), c.expected) << c.templ;

    // The changed-key text is offered line and file but does not show them.
    Text t;
    // A default Text is filled with all five pairs, including line and file, which the default
    // wording is expected to ignore.
    std::string body = fill_template(t.key_changed_body, {{"server", "host"},
                                                          {"old", "SHA256:old"},
                                                          {"new", "SHA256:new"},
                                                          {"line", "7"},
                                                          {"file", "/tmp/known_hosts_x"}});
    EXPECT_EQ(body.find("known_hosts_x"), std::string::npos);
    // This searches for the character '7' anywhere in the body, so the default text must contain
    // no 7 at all, not just no line number.
    EXPECT_EQ(body.find('7'), std::string::npos);
    // "New key:" is followed by three spaces so both keys start in the same column; the test pins
    // that padding exactly.
    EXPECT_NE(body.find("Known key: SHA256:old\nNew key:   SHA256:new"), std::string::npos);
    // Texts that are never filled keep their braces.
    EXPECT_EQ(t.trust, "Trust");
}

// Only '#' followed by six hex digits parses, with either letter case. A '+' is taken only in a
// channel's first place: "+f" reads as 15. Leading or trailing blanks, short forms, a '-' and
// multi-byte letters are all rejected.
TEST(ParseColor, Cases) {
    struct Case {
        std::string text;
        Color color;
    };
    // Every failure yields opaque magenta. "#ff00ff" parses to the same value, so that case alone
    // cannot tell success from fallback.
    const Color magenta{255, 0, 255, 255};
    const std::vector<Case> cases = {
        {"#cccccc", {204, 204, 204, 255}},
        {"#181818", {24, 24, 24, 255}},
        {"#ff1900", {255, 25, 0, 255}},
        {"#FFaA00", {255, 170, 0, 255}},
        {"#+f+f+f", {15, 15, 15, 255}},
        {"#+fffff", {15, 255, 255, 255}},
        {"#ff00ff", magenta},
        {"#fff", magenta},
        {"ffffff", magenta},
        {" #ffffff", magenta},
        {"#ffffff ", magenta},
        {"", magenta},
        {"#gg0000", magenta},
        {"#-f0000", magenta},
        {"#++0000", magenta},
        {"#0+0000", magenta},
        {"#ff\xc3\xa9"
         "00",
         magenta},  // seven bytes, one letter of two bytes
        {"red", magenta},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_color(c.text), c.color) << c.text;

    // read_color reports the reason instead of falling back, and these exact strings are compared,
    // so their wording cannot change freely.
    EXPECT_EQ(read_color("#fff").error(), "color #fff should look like #rrggbb");
    EXPECT_EQ(read_color("#gg0000").error(), "color #gg0000 isnt hex");
}

namespace {

// Renders a row as space-separated "S:name" or "L:text" tokens, so an empty row prints as "".
std::string show(const KeyboardRow& row) {
    std::string out;
    for (const auto& k : row) {
        if (!out.empty()) out += ' ';
        out += k.kind == KeyToken::Kind::Special ? "S:" + std::string(special_key_name(k.special)) : "L:" + k.text;
    }
    return out;
}

}  // namespace

// A braced token is a special key only when the whole token is a known lowercase name; "{}", "{x"
// and "{esc}x" stay literal. An unknown braced name, such as "{ESC}" or "{{esc}}", drops the whole
// row. Tabs, U+00A0 and U+3000 separate keys like spaces. A blank row stays as an empty row.
TEST(KeyboardLayout, RowGrammar) {
    struct Case {
        std::string row;
        std::string tokens;  // "-" when the row is left out
    };
    const std::vector<Case> cases = {
        {"{esc} 1 2 3 4 5 6 7 8 9 0 - = {bksp}", "S:esc L:1 L:2 L:3 L:4 L:5 L:6 L:7 L:8 L:9 L:0 L:- L:= S:bksp"},
        {"{tab} Q W E R T Y U I O P { } |", "S:tab L:Q L:W L:E L:R L:T L:Y L:U L:I L:O L:P L:{ L:} L:|"},
        {"` {space} {left} {down} {right}", "L:` S:space S:left S:down S:right"},
        {"{} {x {esc}x", "L:{} L:{x L:{esc}x"},
        {"{ESC} 1 2", "-"},
        {"{{esc}}", "-"},
        {"a  \t b\xc2\xa0"
         "c\xe3\x80\x80"
         "d",
         "L:a L:b L:c L:d"},
        {"  x  ", "L:x"},
        {"   \t ", ""},
        {"", ""},
        {"{f12} {ins} {pgdn}", "S:f12 S:ins S:pgdn"},
        {"ü {enter}", "L:ü S:enter"},
    };
    for (const auto& c : cases) {
        auto layout = parse_keyboard_layout({c.row});
        if (c.tokens == "-") {
            EXPECT_TRUE(layout.rows.empty()) << c.row;
        } else {
            // ASSERT stops this case before rows[0] is read from an empty layout.
            ASSERT_EQ(layout.rows.size(), 1u) << c.row;
            EXPECT_EQ(show(layout.rows[0]), c.tokens) << c.row;
        }
    }
}

// Every name round-trips: "{name}" parses to its key, and special_key_name gives the same name
// back.
TEST(KeyboardLayout, EachBracedNameIsItsSpecialKey) {
    using S = SpecialKey;
    const std::pair<std::string_view, S> cases[] = {
        {"esc", S::Esc},     {"tab", S::Tab},     {"bksp", S::Bksp}, {"enter", S::Enter}, {"shift", S::Shift},
        {"ctrl", S::Ctrl},   {"space", S::Space}, {"up", S::Up},     {"down", S::Down},   {"left", S::Left},
        {"right", S::Right}, {"home", S::Home},   {"end", S::End},   {"pgup", S::PgUp},   {"pgdn", S::PgDn},
        {"del", S::Del},     {"ins", S::Ins},     {"f1", S::F1},     {"f2", S::F2},       {"f3", S::F3},
        {"f4", S::F4},       {"f5", S::F5},       {"f6", S::F6},     {"f7", S::F7},       {"f8", S::F8},
        {"f9", S::F9},       {"f10", S::F10},     {"f11", S::F11},   {"f12", S::F12},
    };
    for (const auto& [name, key] : cases) {
        std::size_t pos = 0;
        const auto token = next_key_token("{" + std::string(name) + "}", pos);
        // Both layers must hold: the outer one means no error, and the inner one means a token was
        // found.
        ASSERT_TRUE(token && *token) << name;
        EXPECT_EQ(**token, KeyToken::special_key(key)) << name;
        EXPECT_EQ(special_key_name(key), name);
    }
}

TEST(KeyboardLayout, BadRowsLeaveNoGap) {
    // Of five inputs, "{nope} c" and "{Tab}" are dropped. Later rows move up, and "" survives as
    // an empty third row, leaving three rows.
    auto layout = parse_keyboard_layout({"a b", "{nope} c", "d", "", "{Tab}"});
    ASSERT_EQ(layout.rows.size(), 3u);
    EXPECT_EQ(show(layout.rows[0]), "L:a L:b");
    EXPECT_EQ(show(layout.rows[1]), "L:d");
    EXPECT_TRUE(layout.rows[2].empty());
    EXPECT_TRUE(parse_keyboard_layout({}).rows.empty());

    std::size_t pos = 0;
    auto err = next_key_token("{ESC} 1", pos);
    ASSERT_FALSE(err);
    // rfind at position 0 is a prefix test. The error lists the known names in the same order as
    // the name table above, from esc through f12.
    EXPECT_EQ(err.error().rfind("unknown key {ESC}, known ones: esc, tab, bksp,", 0), 0u) << err.error();
    EXPECT_TRUE(err.error().ends_with("f11, f12"));
}

TEST(KeyboardLayout, DefaultLayersParseWhole) {
    // The rows the configuration falls back to: every key of every row parses (a row that does
    // not is skipped, which would lose the whole row), and the two layers line up key by key.
    struct Layer {
        const char* name;
        const std::vector<std::string>& rows;
        KeyToken last_of_second_row;
        KeyToken quote_key;  // the row of the home keys, next to Enter
    };
    const Layer layers[] = {
        {"normal", default_keyboard_rows(), KeyToken::literal("\\"), KeyToken::literal("'")},
        {"shift", default_keyboard_shift_rows(), KeyToken::literal("|"), KeyToken::literal("\"")},
    };
    for (const Layer& layer : layers) {
        // Labels any failure below with the layer being checked.
        SCOPED_TRACE(layer.name);
        const auto layout = parse_keyboard_layout(layer.rows);
        ASSERT_EQ(layout.rows.size(), 5u);
        std::vector<std::size_t> sizes;
        for (const auto& r : layout.rows) sizes.push_back(r.size());
        EXPECT_EQ(sizes, (std::vector<std::size_t>{14, 14, 13, 13, 5}));
        EXPECT_EQ(layout.rows[0].front(), KeyToken::special_key(SpecialKey::Esc));
        EXPECT_EQ(layout.rows[1].back(), layer.last_of_second_row);
        // In the 13-key home row, index 11 is the key just before Enter at index 12.
        EXPECT_EQ(layout.rows[2][11], layer.quote_key);
        EXPECT_EQ(layout.rows[2].back(), KeyToken::special_key(SpecialKey::Enter));
    }
}
