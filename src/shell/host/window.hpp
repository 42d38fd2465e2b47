#pragma once
// The native window: one SDL2 window, Dear ImGui drawing into it through the Renderer, and
// the loop that draws a frame on input, on a wake from another thread and on repaint deadlines,
// goes on drawing until the toolkit is at rest, and shows only frames that change the picture.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/host/window_geometry.hpp"
#include "term/input/frame_input.hpp"

struct ImFontAtlas;

namespace quill::shell {

class TextureUploader;

struct WindowIcon {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;  // width x height pixels, 4 bytes each
};

struct NativeOptions {
    std::string title;
    std::string app_id;  // the window class the desktop groups the window by
    float width = 800;   // inner size in points
    float height = 600;
    float min_width = minimum_inner_size.width;
    float min_height = minimum_inner_size.height;
    std::optional<WindowIcon> icon;
    bool fullscreen = false;
    // Pixels per point (display_scale.hpp): the sizes above, the toolkit's layout and the
    // pointer are in points, the window system's sizes and the picture in pixels. The font atlas
    // is expected to be built for it.
    float scale = 1;
    // The font atlas the toolkit's context is made with, asked for once the window and its
    // renderer exist (it may be built meanwhile) and kept by the caller until the loop
    // has returned; none: the context makes an empty atlas of its own.
    std::function<ImFontAtlas*()> font_atlas;
};

// What the application object may ask of the window. Only `wake` may be used off the window
// thread.
class WindowContext {
public:
    virtual ~WindowContext() = default;
    // A thread-safe callable that asks for a frame; it does nothing once the window has closed.
    virtual std::function<void()> waker() = 0;
    // Draw another frame at the latest after `delay`.
    virtual void request_repaint_after(std::chrono::milliseconds delay) = 0;
    // Draw the next frame at once: something changed while drawing this one (a state, a
    // measured layout, a focus asked for) that only the next frame shows.
    virtual void request_frame() { request_repaint_after(std::chrono::milliseconds(0)); }
    // This frame was laid out from stale measures: it is not shown, and the next one is drawn at
    // once in its place.
    virtual void discard_frame() { request_frame(); }
    // End the window loop after this frame.
    virtual void close() = 0;
    // The window's size in points and whether it is minimized, maximized or fullscreen.
    virtual WindowInfo window_info() = 0;
    // What makes the textures of the window's renderer, alive as long as the app; none when
    // nothing is drawn on a screen.
    virtual TextureUploader* textures() { return nullptr; }
};

// The application drawn in the window. `frame` runs once per frame between the toolkit's
// NewFrame and Render, with what the user did since the last frame; `on_exit` once when the
// loop ends. The input's `pointer_over_layer` is left false: the application knows its layers.
// `between_frames` runs when another thread woke the window and no frame is due yet: work that
// need not wait for the next picture (output taken in as it comes, so that the frame pace holds
// back only the drawing); it gives whether some is left for right after.
class WindowApp {
public:
    virtual ~WindowApp() = default;
    virtual void frame(WindowContext& window, const term::FrameInput& input) = 0;
    virtual bool between_frames(WindowContext&) { return false; }
    virtual void on_exit() {}
};

using AppConstructor = std::function<std::unique_ptr<WindowApp>(WindowContext&)>;

// Opens the window, builds the application once the window and its renderer exist and
// runs frames until the window is closed. The error is the toolkit's description.
std::expected<void, std::string> run_native(const std::string& app_name, const NativeOptions& options,
                                            const AppConstructor& make_app);

// Decodes a PNG into 8-bit RGBA; nothing when it does not decode.
std::optional<WindowIcon> decode_icon(const unsigned char* png, std::size_t size);

}  // namespace quill::shell
