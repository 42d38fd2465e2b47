#pragma once
// A virtual X display for window tests (Xvfb), and a small X client to look at the windows the
// program under test opens: find one by title, read its size, class, icon and pixels, close it.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quill::test {

class Xvfb {
public:
    explicit Xvfb(int width = 1280, int height = 1024) {
        int fds[2];
        if (pipe(fds) != 0) return;
        const pid_t parent = ::getpid();
        pid_ = fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // the server ends with the test, however it ends
            if (::getppid() != parent) _exit(127);
            ::close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
            // A key held by a test on a loaded machine must not grow repeats of its own: the
            // server's autorepeat starts only after a minute.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   "-noreset", "-ardelay", "60000", static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

struct WindowInfo {
    Window id = 0;
    int width = 0;
    int height = 0;
};

class XClient {
public:
    explicit XClient(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
        // Windows come and go while we look (the toolkit makes short-lived helper windows), and
        // Xlib's default handler ends the whole test process on the first BadWindow.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XClient() {
        if (dpy_ != nullptr) XCloseDisplay(dpy_);
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool ok() const { return dpy_ != nullptr; }

    // Waits until a mapped top-level window with this title exists. The limits are generous: a
    // loaded machine starts a program slowly, and a test that passes waits no longer for them.
    std::optional<WindowInfo> wait_for_window(const std::string& title,
                                              std::chrono::seconds limit = std::chrono::seconds(60)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto w = find(title)) return w;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

    // Waits until the window's size is `w` x `h` (a window may be resized right after mapping).
    WindowInfo wait_for_size(Window id, int w, int h, std::chrono::seconds limit = std::chrono::seconds(30)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        WindowInfo info = info_of(id);
        while ((info.width != w || info.height != h) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            info = info_of(id);
        }
        return info;
    }

    WindowInfo info_of(Window id) {
        XWindowAttributes a{};
        XGetWindowAttributes(dpy_, id, &a);
        return {id, a.width, a.height};
    }

    // The window's top-left corner on the screen.
    std::pair<int, int> position(Window id) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(dpy_, id, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
        return {x, y};
    }

    std::string window_class(Window id) {
        XClassHint hint{};
        std::string out;
        if (XGetClassHint(dpy_, id, &hint) != 0) {
            out = hint.res_class != nullptr ? hint.res_class : "";
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
        return out;
    }

    // The minimum size the window asks the window manager for.
    std::pair<int, int> min_size(Window id) {
        XSizeHints hints{};
        long supplied = 0;
        if (XGetWMNormalHints(dpy_, id, &hints, &supplied) == 0 || (hints.flags & PMinSize) == 0) return {0, 0};
        return {hints.min_width, hints.min_height};
    }

    // Width and height of the first icon in _NET_WM_ICON.
    std::pair<long, long> icon_size(Window id) {
        Atom icon = XInternAtom(dpy_, "_NET_WM_ICON", False);
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        std::pair<long, long> size{0, 0};
        if (XGetWindowProperty(dpy_, id, icon, 0, 2, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
                Success &&
            data != nullptr && count == 2) {
            const long* v = reinterpret_cast<const long*>(data);
            size = {v[0], v[1]};
        }
        if (data) XFree(data);
        return size;
    }

    // The pixel's red, green and blue.
    std::array<int, 3> pixel(Window id, int x, int y) {
        XImage* img = XGetImage(dpy_, id, x, y, 1, 1, AllPlanes, ZPixmap);
        if (img == nullptr) return {-1, -1, -1};
        unsigned long p = XGetPixel(img, 0, 0);
        XDestroyImage(img);
        return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
    }

    // How many pixels of the window's `width` x `height` have exactly this colour, and the rows
    // they span (top > bottom when there are none).
    struct ColourSpan {
        int count = 0;
        int top = 0, bottom = 0;
    };
    ColourSpan colour_span(Window id, int width, int height, std::array<int, 3> rgb) {
        ColourSpan found{0, height, 0};
        XImage* img = XGetImage(dpy_, id, 0, 0, width, height, AllPlanes, ZPixmap);
        if (img == nullptr) return found;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const unsigned long p = XGetPixel(img, x, y);
                if (static_cast<int>((p >> 16) & 0xff) == rgb[0] && static_cast<int>((p >> 8) & 0xff) == rgb[1] &&
                    static_cast<int>(p & 0xff) == rgb[2]) {
                    ++found.count;
                    found.top = std::min(found.top, y);
                    found.bottom = std::max(found.bottom, y);
                }
            }
        }
        XDestroyImage(img);
        return found;
    }

    // Asks the window to close, as a window manager's close button does.
    void close(Window id) {
        Atom protocols = XInternAtom(dpy_, "WM_PROTOCOLS", False);
        Atom del = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = id;
        e.xclient.message_type = protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(del);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy_, id, False, NoEventMask, &e);
        XFlush(dpy_);
    }

private:
    std::optional<WindowInfo> find(const std::string& title) {
        Window root = DefaultRootWindow(dpy_), parent, *children = nullptr;
        unsigned int n = 0;
        std::optional<WindowInfo> found;
        if (XQueryTree(dpy_, root, &root, &parent, &children, &n) == 0) return found;
        for (unsigned int i = 0; i < n && !found; ++i) {
            char* name = nullptr;
            XWindowAttributes a{};
            if (XFetchName(dpy_, children[i], &name) != 0 && name != nullptr) {
                if (title == name && XGetWindowAttributes(dpy_, children[i], &a) != 0 && a.map_state == IsViewable) {
                    found = WindowInfo{children[i], a.width, a.height};
                }
                XFree(name);
            }
        }
        if (children) XFree(children);
        return found;
    }

    Display* dpy_;
};

}  // namespace quill::test
