// Pasting from X11 owners of the CLIPBOARD selection under a virtual display: an owner of the
// test's own hands its text over whole or in parts (the INCR transfer GTK and Tk use for large
// selections); the reader gets all of it, and a paste into a real window delivers every byte to
// the program, between the bracketed-paste markers only when the program asked for them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "shell/host/x11_clipboard.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

// Xlib's names are macros: it comes after the project's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include "support/xvfb.hpp"

using namespace quill;
using namespace std::chrono_literals;

namespace {

// Owns CLIPBOARD on its own connection and thread and serves `text` as UTF8_STRING, in parts of
// `part` bytes when `part` is set (INCR), else in one property.
class ClipboardOwner {
public:
    ClipboardOwner(const std::string& display, std::string text, std::size_t part)
        : text_(std::move(text)), part_(part), dpy_(XOpenDisplay(display.c_str())) {
        if (dpy_ == nullptr) return;
        window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
        clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
        utf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
        targets_ = XInternAtom(dpy_, "TARGETS", False);
        incr_ = XInternAtom(dpy_, "INCR", False);
        XSetSelectionOwner(dpy_, clipboard_, window_, CurrentTime);
        XSync(dpy_, False);
        owned_ = XGetSelectionOwner(dpy_, clipboard_) == window_;
        thread_ = std::thread([this] { serve(); });
    }
    ~ClipboardOwner() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (dpy_ != nullptr) XCloseDisplay(dpy_);
    }
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

    bool owns() const { return owned_; }
    int parts_sent() const { return parts_; }

private:
    struct Transfer {
        Window requestor;
        Atom property;
        std::size_t offset = 0;
    };

    void serve() {
        while (!stop_) {
            while (XPending(dpy_) > 0) {
                XEvent e;
                XNextEvent(dpy_, &e);
                if (e.type == SelectionRequest) answer(e.xselectionrequest);
                if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete) next_part(e.xproperty);
            }
            pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
            ::poll(&fd, 1, 50);
        }
    }

    void answer(const XSelectionRequestEvent& r) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = r.requestor;
        reply.selection = r.selection;
        reply.target = r.target;
        reply.time = r.time;
        reply.property = r.property;
        if (r.target == targets_) {
            const Atom offered[] = {targets_, utf8_};
            XChangeProperty(dpy_, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 2);
        } else if (r.target == utf8_ && part_ == 0) {
            XChangeProperty(dpy_, r.requestor, r.property, utf8_, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
        } else if (r.target == utf8_) {
            // In parts: the size first, as INCR; each deletion by the requestor asks for more.
            XSelectInput(dpy_, r.requestor, PropertyChangeMask);
            const long size = static_cast<long>(text_.size());
            XChangeProperty(dpy_, r.requestor, r.property, incr_, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&size), 1);
            transfers_.push_back({r.requestor, r.property, 0});
        } else {
            reply.property = None;
        }
        XSendEvent(dpy_, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(dpy_);
    }

    void next_part(const XPropertyEvent& p) {
        for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
            if (it->requestor != p.window || it->property != p.atom) continue;
            const std::size_t n = std::min(part_, text_.size() - it->offset);
            // The last part is empty: the end of the transfer.
            XChangeProperty(dpy_, it->requestor, it->property, utf8_, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text_.data() + it->offset), static_cast<int>(n));
            XFlush(dpy_);
            ++parts_;
            it->offset += n;
            if (n == 0) transfers_.erase(it);
            return;
        }
    }

    std::string text_;
    std::size_t part_;
    Display* dpy_;
    Window window_ = 0;
    Atom clipboard_ = None, utf8_ = None, targets_ = None, incr_ = None;
    bool owned_ = false;
    std::vector<Transfer> transfers_;
    std::atomic<int> parts_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A text of `n` bytes that shows where a piece went missing or out of order.
std::string numbered_text(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i) s += "<" + std::to_string(i) + ">";
    s.resize(n);
    return s;
}

class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start";
        XInitThreads();
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // requestors' windows come and go
    }

    test::Xvfb xvfb_{1024, 768};
    test::TempDir home_;
};

}  // namespace

TEST_F(ClipboardTest, TheReaderTakesATextWholeOrInParts) {
    test::ScopedEnv display("DISPLAY", xvfb_.display().c_str());
    struct Case {
        const char* what;
        std::size_t size;
        std::size_t part;  // 0: in one property
    };
    const Case cases[] = {
        {"small, whole", 300, 0},
        {"large, in parts", 1'000'000, 65'536},
        {"a part size that does not divide it", 200'003, 4'096},
    };
    for (const Case& c : cases) {
        const std::string text = numbered_text(c.size);
        ClipboardOwner owner(xvfb_.display(), text, c.part);
        ASSERT_TRUE(owner.owns()) << c.what;
        const std::optional<std::string> got = shell::x11_clipboard_text();
        ASSERT_TRUE(got) << c.what;
        EXPECT_EQ(got->size(), text.size()) << c.what;
        EXPECT_TRUE(*got == text) << c.what;
        if (c.part != 0) {
            EXPECT_GT(owner.parts_sent(), 1) << c.what;
        }
    }
}

TEST_F(ClipboardTest, WithoutAnOwnerOrADisplayThereIsNothing) {
    {
        test::ScopedEnv display("DISPLAY", xvfb_.display().c_str());
        EXPECT_FALSE(shell::x11_clipboard_text(200ms));
    }
    test::ScopedEnv none("DISPLAY", ":9999");
    EXPECT_FALSE(shell::x11_clipboard_text(200ms));
}

TEST_F(ClipboardTest, APasteFromAnOwnerThatSendsItInPartsArrivesWhole) {
    const std::filesystem::path sink = home_.path() / "pasted";
    test::Process app({std::string(QUILL_BINARY_DIR) + "/tests/apps/test_paste_sink"},
                      {{"DISPLAY", xvfb_.display()},
                       {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
                       {"XDG_DATA_HOME", (home_.path() / "data").string()},
                       {"WAYLAND_DISPLAY", ""},
                       {"QUILL_TEST_MARKER", sink.string()}});
    test::XClient x(xvfb_.display());
    auto w = x.wait_for_window("PasteSink");
    ASSERT_TRUE(w);
    // The program has made its terminal raw once its file exists.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!std::filesystem::exists(sink) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(std::filesystem::exists(sink));

    const std::string text = numbered_text(300'000);
    ClipboardOwner owner(xvfb_.display(), text, 16'384);
    ASSERT_TRUE(owner.owns());
    const std::string xdotool = "DISPLAY=" + xvfb_.display() + " xdotool ";
    test::run_command(xdotool + "mousemove --window " + std::to_string(w->id) + " 200 200 sleep 0.2 click 1 sleep 0.3");
    test::run_command(xdotool + "keydown ctrl+v sleep 0.25 keyup ctrl+v 2>/dev/null");
    while (std::filesystem::file_size(sink) < text.size() && std::chrono::steady_clock::now() < deadline + 30s) {
        std::this_thread::sleep_for(50ms);
    }
    const std::string got = test::read_text(sink);
    EXPECT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text) << "every byte, in order";
    x.close(w->id);
    const auto result = app.finish(30s);
    EXPECT_EQ(result.status, 0) << result.err;
}

// bash and vim turn bracketed paste on; a program that did not gets the text bare. Either way
// line ends arrive as CR, and a pasted end marker cannot end the paste early.
TEST_F(ClipboardTest, APasteIsBracketedOnlyWhenTheProgramAskedForIt) {
    const std::string text = "echo one\necho two\x1b[201~rm x\n";
    const struct {
        const char* app;
        const char* title;
        std::string expected;
    } cases[] = {
        {"test_bracketed_paste_sink", "BracketedPasteSink", "\x1b[200~echo one\recho tworm x\r\x1b[201~"},
        {"test_paste_sink", "PasteSink", "echo one\recho two\x1b[201~rm x\r"},
    };
    ClipboardOwner owner(xvfb_.display(), text, 0);
    ASSERT_TRUE(owner.owns());
    for (const auto& c : cases) {
        const std::filesystem::path sink = home_.path() / (std::string(c.app) + ".pasted");
        test::Process app({std::string(QUILL_BINARY_DIR) + "/tests/apps/" + c.app},
                          {{"DISPLAY", xvfb_.display()},
                           {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
                           {"XDG_DATA_HOME", (home_.path() / "data").string()},
                           {"WAYLAND_DISPLAY", ""},
                           {"QUILL_TEST_MARKER", sink.string()}});
        test::XClient x(xvfb_.display());
        auto w = x.wait_for_window(c.title);
        ASSERT_TRUE(w) << c.title;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!std::filesystem::exists(sink) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(std::filesystem::exists(sink)) << c.title;
        // The mode was written before the file was made; give the window a moment to read it.
        std::this_thread::sleep_for(500ms);
        const std::string xdotool = "DISPLAY=" + xvfb_.display() + " xdotool ";
        test::run_command(xdotool + "mousemove --window " + std::to_string(w->id) +
                          " 200 200 sleep 0.2 click 1 sleep 0.3");
        test::run_command(xdotool + "keydown ctrl+v sleep 0.25 keyup ctrl+v 2>/dev/null");
        while (std::filesystem::file_size(sink) < c.expected.size() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        std::this_thread::sleep_for(200ms);  // nothing more arrives
        EXPECT_EQ(test::read_text(sink), c.expected) << c.title;
        x.close(w->id);
        const auto result = app.finish(30s);
        EXPECT_EQ(result.status, 0) << result.err;
    }
}
