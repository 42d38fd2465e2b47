#include "shell/host/x11_clipboard.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <climits>
#include <functional>
#include <memory>

namespace quill::shell {

namespace {

// One connection of our own, with a window that receives the selection, closed on every path.
struct Connection {
    Display* dpy = nullptr;
    Window window = 0;

    Connection() : dpy(XOpenDisplay(nullptr)) {
        if (dpy == nullptr) return;
        window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(dpy, window, PropertyChangeMask);
    }
    ~Connection() {
        if (dpy == nullptr) return;
        if (window != 0) XDestroyWindow(dpy, window);
        XCloseDisplay(dpy);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Waits for the next event `wanted` accepts; false when none came within `patience`.
    bool wait_for(XEvent& event, const std::function<bool(const XEvent&)>& wanted, std::chrono::milliseconds patience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (true) {
            while (XPending(dpy) > 0) {
                XNextEvent(dpy, &event);
                if (wanted(event)) return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left.count()));
        }
    }
};

// Takes the whole property off our window (deleting it, which is what asks an INCR owner for
// its next part); its type, and its bytes appended to `out`.
Atom take_property(Connection& c, Atom property, std::string& out) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    long offset = 0;
    do {
        unsigned char* data = nullptr;
        // Read without deleting until the last piece, so a long property comes whole.
        if (XGetWindowProperty(c.dpy, c.window, property, offset, LONG_MAX / 4, False, AnyPropertyType, &type, &format,
                               &items, &after, &data) != Success) {
            return None;
        }
        const std::size_t bytes = items * static_cast<std::size_t>(format == 32 ? sizeof(long) : format / 8);
        if (data != nullptr) {
            out.append(reinterpret_cast<const char*>(data), bytes);
            XFree(data);
        }
        offset += static_cast<long>(bytes / 4);
    } while (after > 0);
    XDeleteProperty(c.dpy, c.window, property);
    XFlush(c.dpy);
    return type;
}

}  // namespace

std::optional<std::string> x11_clipboard_text(std::chrono::milliseconds patience) {
    Connection c;
    if (c.dpy == nullptr || c.window == 0) return std::nullopt;
    const Atom clipboard = XInternAtom(c.dpy, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(c.dpy, "UTF8_STRING", False);
    const Atom incr = XInternAtom(c.dpy, "INCR", False);
    const Atom property = XInternAtom(c.dpy, "QUILL_SELECTION", False);
    if (XGetSelectionOwner(c.dpy, clipboard) == None) return std::nullopt;

    // Ask for the text; the owner answers with a SelectionNotify once the property is there.
    XConvertSelection(c.dpy, clipboard, utf8, property, c.window, CurrentTime);
    XFlush(c.dpy);
    XEvent event;
    const bool answered = c.wait_for(
        event, [&](const XEvent& e) { return e.type == SelectionNotify && e.xselection.requestor == c.window; },
        patience);
    if (!answered || event.xselection.property == None) return std::nullopt;

    std::string text;
    const Atom type = take_property(c, property, text);
    if (type == utf8 || type == XA_STRING) return text.empty() ? std::nullopt : std::optional(std::move(text));
    if (type != incr) return std::nullopt;

    // In parts: each new value of the property is the next part, an empty one the end.
    text.clear();
    while (true) {
        const bool part = c.wait_for(
            event,
            [&](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == c.window && e.xproperty.atom == property &&
                       e.xproperty.state == PropertyNewValue;
            },
            patience);
        if (!part) return std::nullopt;  // a transfer cut short pastes nothing rather than a part
        const std::size_t before = text.size();
        if (take_property(c, property, text) == None) return std::nullopt;
        if (text.size() == before) break;
    }
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace quill::shell
