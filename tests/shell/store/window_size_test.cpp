// The first window size: the saved "window.toml" when it may and can be used, else computed.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "shell/store/window_size.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

using namespace quill::shell;
using quill::config::Config;
using quill::test::TempDir;
using quill::test::write_text;

TEST(WindowSize, ComputedFromTheGridAndFont) {
    Config c;
    InnerSize d = computed_inner_size(c.terminal);
    // Width is cols x font size x 0.61 + 20; with 120 columns at 14 that gives 1044.8.
    EXPECT_FLOAT_EQ(d.width, 120.0f * 14.0f * 0.61f + 20.0f);
    EXPECT_NEAR(d.width, 1044.8f, 0.01f);
    // 652.1 matches 35 rows x 14 x 1.29 + 20.
    EXPECT_NEAR(d.height, 652.1f, 0.01f);

    // Setting only the columns changes the width and leaves the height as it was.
    c.terminal.cols = 100;
    InnerSize cols = computed_inner_size(c.terminal);
    EXPECT_FLOAT_EQ(cols.width, 100.0f * 14.0f * 0.61f + 20.0f);
    EXPECT_FLOAT_EQ(cols.height, d.height);

    c.terminal.rows = 24;
    c.terminal.font_size = 16;
    InnerSize both = computed_inner_size(c.terminal);
    // For 24 rows at size 16 the height is 24 x 16 x 1.29 + 20 = 515.36.
    EXPECT_FLOAT_EQ(both.height, 24.0f * 16.0f * 1.29f + 20.0f);
}

// Every case checks both the raw read and first_inner_size, so each rejected file falls back to
// the computed size rather than failing. Integers, unknown keys and other tables are accepted;
// values below one, NaN, infinity, a missing key, a string, a parse error and a repeated key are
// not.
TEST(WindowSize, SavedFileCases) {
    struct Case {
        const char* what;
        std::optional<std::string> file;  // none: no file at all
        bool saved;                       // the saved 700 x 500 is used
    };
    const std::vector<Case> cases = {
        {"valid", "width = 700.0\nheight = 500.0\n", true},
        {"integers", "width = 700\nheight = 500\n", true},
        {"extra keys", "x = 1\nwidth = 700.0\nheight = 500.0\n[other]\ny = 2\n", true},
        {"no file", std::nullopt, false},
        {"width below one", "width = 0.5\nheight = 500.0\n", false},
        {"height not a number", "width = 700.0\nheight = nan\n", false},
        {"infinite", "width = inf\nheight = 500.0\n", false},
        {"only width", "width = 700.0\n", false},
        {"wrong kind", "width = \"700\"\nheight = 500.0\n", false},
        {"bad toml", "width = = 700\n", false},
        {"key twice", "width = 700.0\nwidth = 800.0\nheight = 500.0\n", false},
        {"negative", "width = -700.0\nheight = 500.0\n", false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.file) write_text(dir.path() / "window.toml", *c.file);
        auto saved = read_saved_window_size(dir.path());
        EXPECT_EQ(saved.has_value(), c.saved) << c.what;
        if (c.saved) {
            EXPECT_EQ(*saved, (InnerSize{700, 500})) << c.what;
        }
        // The default Config sets no cols or rows, and kiosk is false; both are conditions for the
        // file to be used at all.
        Config config;
        InnerSize first = first_inner_size(config, false, dir.path());
        EXPECT_EQ(first, (c.saved ? InnerSize{700, 500} : computed_inner_size(config.terminal))) << c.what;
    }
}

TEST(WindowSize, WhatIsNoRegularFileOfOursIsNeitherWaitedOnNorReadWithoutEnd) {
    // Each entry puts something at window.toml that is not a regular file: a pipe whose open can
    // block waiting for a writer, an endless stream of zero bytes, or a file that is huge but
    // mostly holes.
    const std::pair<const char*, std::function<void(const std::filesystem::path&)>> cases[] = {
        {"a named pipe", [](const auto& p) { ASSERT_TRUE(quill::test::make_fifo(p)); }},
        {"a link to /dev/zero", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); }},
        {"a 64 GiB sparse file", [](const auto& p) { quill::test::make_sparse_file(p, std::uintmax_t{64} << 30); }},
    };
    for (const auto& [what, make] : cases) {
        TempDir dir;
        const auto file = dir.path() / "window.toml";
        make(file);
        const Config config;
        const auto first =
            quill::test::without_waiting_on(file, [&] { return first_inner_size(config, false, dir.path()); });
        ASSERT_TRUE(first) << what << ": waited";
        EXPECT_EQ(*first, computed_inner_size(config.terminal)) << what;
    }
}

// The file is used only when kiosk is false, a folder is given, and neither cols nor rows is set;
// breaking any one of these gives the computed size.
TEST(WindowSize, SavedSizeIsOnlyLookedAtWhenItMayBeUsed) {
    TempDir dir;
    write_text(dir.path() / "window.toml", "width = 700.0\nheight = 500.0\n");
    Config c;
    EXPECT_EQ(first_inner_size(c, false, dir.path()), (InnerSize{700, 500}));
    EXPECT_EQ(first_inner_size(c, true, dir.path()), computed_inner_size(c.terminal));  // kiosk
    EXPECT_EQ(first_inner_size(c, false, std::nullopt), computed_inner_size(c.terminal));
    c.terminal.cols = 100;
    EXPECT_EQ(first_inner_size(c, false, dir.path()), computed_inner_size(c.terminal));
    // cols is cleared first, so rows alone is what makes the file ignored.
    c.terminal.cols.reset();
    c.terminal.rows = 30;
    EXPECT_EQ(first_inner_size(c, false, dir.path()), computed_inner_size(c.terminal));
}

// Each side is cut to at most the usable side, then centred: 700 x 500 in 1920 x 1080 sits at x =
// (1920-700)/2 = 610, y = (1080-500)/2 = 290.
TEST(WindowSize, TheFirstSizeIsFittedToTheUsableAreaAndCentredInIt) {
    struct Case {
        const char* what;
        InnerSize size;
        ScreenArea usable;
        WindowPlace place;
    };
    const Case cases[] = {
        {"a size saved on a larger display", {3840, 2160}, {0, 0, 1920, 1080}, {0, 0, {1920, 1080}}},
        {"a smaller size is kept", {700, 500}, {0, 0, 1920, 1080}, {610, 290, {700, 500}}},
        {"only the side that is too long is cut", {1044.8f, 652.1f}, {0, 0, 800, 1024}, {0, 185.95f, {800, 652.1f}}},
        {"an area beside a panel, on a second screen",
         {3840, 2160},
         {1920, 32, 1366, 736},
         {1920, 32, {1366, 736}}},
        {"the same size as the area", {1366, 768}, {0, 0, 1366, 768}, {0, 0, {1366, 768}}},
    };
    for (const auto& c : cases) {
        const WindowPlace place = place_on_screen(c.size, c.usable);
        // EXPECT_FLOAT_EQ allows a few units in the last place, so centring results like 185.95
        // need not be exact in binary.
        EXPECT_FLOAT_EQ(place.size.width, c.place.size.width) << c.what;
        EXPECT_FLOAT_EQ(place.size.height, c.place.size.height) << c.what;
        EXPECT_FLOAT_EQ(place.x, c.place.x) << c.what;
        EXPECT_FLOAT_EQ(place.y, c.place.y) << c.what;
    }
}
