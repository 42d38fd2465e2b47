// The window-size saver: stable for 500 ms, never the first size, never an odd window state.

#include <gtest/gtest.h>

#include "shell/store/window_size.hpp"
#include "shell/store/window_size_store.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/process.hpp"

using namespace quill::shell;
using namespace std::chrono_literals;
using quill::test::RecordingWindow;
using quill::test::TempDir;
using Clock = std::chrono::steady_clock;

namespace {

// Only the inner size is set, so minimized, maximized and fullscreen keep WindowInfo's defaults;
// the tests that want an odd state set those fields afterwards.
WindowInfo sized(float w, float h) { return WindowInfo{InnerSize{w, h}}; }

// Each test gets its own Saver, so the temporary folder, the store's remembered sizes and the
// recorded repaints never carry over from one test to the next.
struct Saver {
    TempDir dir;
    // Members are initialized in declaration order, so dir exists before the store is pointed at
    // its "app" subfolder, which the tests never create themselves.
    WindowSizeStore store{dir.path() / "app"};
    RecordingWindow window;
    // Every time passed to at() is an offset from this instant, so each test reads as a timeline
    // in milliseconds.
    Clock::time_point t0 = Clock::now();

    // The frame after which the store wants to look again, recorded as the window would be asked.
    void at(std::chrono::milliseconds t, const WindowInfo& info) {
        // A delay is recorded only when observe returns one, so repaints holds exactly the waits
        // the store asked for, in order; for example, a new size at 100ms asks for 500ms.
        if (auto again = store.observe(info, t0 + t)) window.request_repaint_after(*again);
    }
    std::filesystem::path file() const { return dir.path() / "app" / "window.toml"; }
    // Only existence is checked; the size written is read back separately with
    // read_saved_window_size.
    bool written() const { return std::filesystem::exists(file()); }
};

}  // namespace

// The first size becomes the saved size without any write, so a later save() has nothing pending
// and no repaint is asked for.
TEST(WindowSizeStore, FirstSizeIsNeverWritten) {
    Saver s;
    s.at(0ms, sized(800, 600));
    s.at(2000ms, sized(800, 600));
    s.store.save();
    EXPECT_FALSE(s.written());
    EXPECT_TRUE(s.window.repaints.empty());
    EXPECT_EQ(s.store.saved_size(), (InnerSize{800, 600}));
}

// A new size at 100ms waits 500ms. At 400ms it still matches, so only 100 + 500 - 400 = 200ms
// remain. At 600ms it is written, and the half pixel survives the round trip.
TEST(WindowSizeStore, StableSizeIsWrittenAfterHalfASecond) {
    Saver s;
    s.at(0ms, sized(800, 600));
    s.at(100ms, sized(900, 650.5f));
    EXPECT_EQ(s.window.repaints, std::vector{500ms});
    s.at(400ms, sized(900, 650.5f));
    EXPECT_EQ(s.window.repaints.back(), 200ms);
    EXPECT_FALSE(s.written());
    s.at(600ms, sized(900, 650.5f));
    ASSERT_TRUE(s.written());
    EXPECT_EQ(read_saved_window_size(s.dir.path() / "app"), (InnerSize{900, 650.5f}));
    EXPECT_FALSE(s.store.has_pending());
    // Written once: the same size again is the saved one.
    std::filesystem::remove(s.file());
    // The file is gone, but 900 x 650.5 is already the saved size, so nothing is pending and
    // nothing is written again.
    s.at(5000ms, sized(900, 650.5f));
    EXPECT_FALSE(s.written());
}

TEST(WindowSizeStore, ChangingSizeRestartsTheWait) {
    Saver s;
    s.at(0ms, sized(800, 600));
    s.at(100ms, sized(810, 600));
    // At 700ms the wait for 820 is 500 + 500 - 700 = 300ms, so the 810 seen at 100ms never reached
    // its deadline.
    s.at(500ms, sized(820, 600));  // a new size: its own 500 ms
    s.at(700ms, sized(820, 600));
    EXPECT_FALSE(s.written());
    EXPECT_EQ(s.window.repaints.back(), 300ms);
    s.at(1000ms, sized(820, 600));
    EXPECT_EQ(read_saved_window_size(s.dir.path() / "app"), (InnerSize{820, 600}));
}

// 1000 x 700 is pending until the window goes back to the saved 800 x 600, which drops it, so
// neither the later observe nor save() writes.
TEST(WindowSizeStore, ReturningToTheSavedSizeWritesNothing) {
    Saver s;
    s.at(0ms, sized(800, 600));
    s.at(100ms, sized(1000, 700));
    s.at(300ms, sized(800, 600));
    EXPECT_FALSE(s.store.has_pending());
    s.at(2000ms, sized(800, 600));
    s.store.save();
    EXPECT_FALSE(s.written());
}

TEST(WindowSizeStore, PendingSizeIsWrittenAtSave) {
    Saver s;
    s.at(0ms, sized(800, 600));
    s.at(100ms, sized(1000, 700));
    // save() writes a pending size at once, without waiting out the rest of its 500 ms.
    s.store.save();  // the window closes within the 500 ms
    EXPECT_EQ(read_saved_window_size(s.dir.path() / "app"), (InnerSize{1000, 700}));
    EXPECT_EQ(s.store.saved_size(), (InnerSize{1000, 700}));
}

TEST(WindowSizeStore, OddWindowStatesAreNeverWritten) {
    // Each pass replaces the plain 800 x 600 with one odd state (minimized, maximized, fullscreen,
    // or no inner size at all) and holds it well past 500 ms.
    for (int odd = 0; odd < 4; ++odd) {
        Saver s;
        s.at(0ms, sized(800, 600));
        WindowInfo info = sized(1920, 1080);
        if (odd == 0) info.minimized = true;
        if (odd == 1) info.maximized = true;
        if (odd == 2) info.fullscreen = true;
        if (odd == 3) info.inner.reset();
        s.at(100ms, info);
        s.at(5000ms, info);
        s.store.save();
        EXPECT_FALSE(s.written()) << odd;
        EXPECT_TRUE(s.window.repaints.empty()) << odd;
        EXPECT_EQ(s.store.saved_size(), (InnerSize{800, 600})) << odd;
    }
}

TEST(WindowSizeStore, StateBeforeTheFirstSizeIsNotTheFirstSize) {
    // A window that starts maximized: its first plain size is the one not written.
    Saver s;
    WindowInfo max = sized(1920, 1080);
    max.maximized = true;
    // A maximized first state leaves saved_size empty, so the first plain size that follows
    // becomes the unwritten baseline, even though it stays stable for 900ms.
    s.at(0ms, max);
    EXPECT_FALSE(s.store.saved_size());
    s.at(100ms, sized(800, 600));
    s.at(1000ms, sized(800, 600));
    EXPECT_FALSE(s.written());
}

TEST(WindowSizeStore, WithoutAFolderSizesAreTrackedButNotWritten) {
    TempDir dir;
    // The store has no folder, so a stable change only moves saved_size, and stderr stays empty.
    WindowSizeStore store{std::nullopt};
    const auto t0 = Clock::now();
    testing::internal::CaptureStderr();
    store.observe(sized(800, 600), t0);
    store.observe(sized(900, 600), t0 + 1ms);
    store.observe(sized(900, 600), t0 + 600ms);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(store.saved_size(), (InnerSize{900, 600}));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(WindowSizeStore, UnwritableFolderSaysSoOnce) {
    TempDir dir;
    quill::test::write_text(dir.path() / "file", "");
    // The parent "file" is a regular file, so the folder "file/app" cannot exist and the write due
    // at 600ms fails.
    WindowSizeStore store{dir.path() / "file" / "app"};
    const auto t0 = Clock::now();
    store.observe(sized(800, 600), t0);
    store.observe(sized(900, 600), t0 + 1ms);
    // Capturing starts after the first two observes, so only output from the due write onward is
    // counted.
    testing::internal::CaptureStderr();
    store.observe(sized(900, 600), t0 + 600ms);
    store.observe(sized(900, 600), t0 + 1200ms);
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 matches only at the start, so this checks that the message begins with
    // the prefix.
    EXPECT_EQ(err.rfind("cant save the window size: ", 0), 0u) << err;
    // One newline over both observes, after the failed attempt saved_size has still moved to 900 x
    // 600, so the repeat at 1200ms has nothing pending.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(store.saved_size(), (InnerSize{900, 600}));
}

TEST(WindowSizeStore, TextReadsBackAsTheSameFloats) {
    // The cases cover whole numbers, a fraction like 1/3 + 1, and magnitudes up to near the
    // largest float; each must read back as the exact same float.
    for (const InnerSize size : {InnerSize{700, 500}, InnerSize{1044.8f, 652.1f}, InnerSize{1.0f / 3.0f + 1, 1e7f},
                                 InnerSize{123456.79f, 3.4e38f}}) {
        TempDir dir;
        quill::test::write_text(dir.path() / "window.toml", window_size_text(size));
        EXPECT_EQ(read_saved_window_size(dir.path()), size) << window_size_text(size);
    }
    // Whole numbers are written with ".0", and each key ends its own line.
    EXPECT_EQ(window_size_text({700, 500.5f}), "width = 700.0\nheight = 500.5\n");
}
