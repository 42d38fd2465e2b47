#include "shell/host/window.hpp"

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <stb_image.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/secret.hpp"
#include "shell/host/event_pump.hpp"
#include "shell/host/frame_log.hpp"
#include "shell/host/frame_pacer.hpp"
#include "shell/host/renderer.hpp"
#include "shell/host/sdl_input.hpp"
#include "shell/host/shown_frame.hpp"
#include "shell/host/toolkit_pointer.hpp"
#include "shell/host/toolkit_rest.hpp"
#include "shell/host/x11_errors.hpp"

namespace quill::shell {

std::optional<WindowIcon> decode_icon(const unsigned char* png, std::size_t size) {
    if (png == nullptr || size == 0 || size > 0x7fffffff) return std::nullopt;
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load_from_memory(png, static_cast<int>(size), &w, &h, &channels, 4);
    if (pixels == nullptr) return std::nullopt;
    WindowIcon icon{w, h, std::vector<unsigned char>(pixels, pixels + std::size_t(w) * std::size_t(h) * 4)};
    stbi_image_free(pixels);
    return icon;
}

namespace {

using Clock = std::chrono::steady_clock;

// Shared with every waker handed out: pushing an SDL event is only valid while SDL is up.
struct WakeState {
    std::mutex lock;
    bool open = true;
    Uint32 event_type = 0;
    std::atomic<bool> pending{false};
};

class SdlWindowContext final : public WindowContext {
public:
    SdlWindowContext(std::shared_ptr<WakeState> wake, SDL_Window* window, Renderer& renderer, FramePacer& pacer,
                     float points_per_unit)
        : wake_(std::move(wake)), window_(window), renderer_(renderer), pacer_(pacer), points_per_unit_(points_per_unit) {}

    std::function<void()> waker() override {
        return [state = wake_] {
            std::lock_guard guard(state->lock);
            // Several wakes before the next frame need only one event.
            if (!state->open || state->pending.exchange(true)) return;
            SDL_Event e{};
            e.type = state->event_type;
            SDL_PushEvent(&e);
        };
    }

    void request_repaint_after(std::chrono::milliseconds delay) override {
        if (delay.count() <= 0) {
            pacer_.draw_again();
        } else {
            pacer_.repaint_by(Clock::now() + delay);
        }
    }
    void request_frame() override { pacer_.draw_again(); }
    void discard_frame() override {
        discard_ = true;
        pacer_.draw_again();
    }

    void close() override { close_requested_ = true; }

    TextureUploader* textures() override { return &renderer_; }

    WindowInfo window_info() override {
        WindowInfo info;
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        if (w > 0 && h > 0) {
            info.inner = InnerSize{static_cast<float>(w) * points_per_unit_, static_cast<float>(h) * points_per_unit_};
        }
        const Uint32 flags = SDL_GetWindowFlags(window_);
        info.minimized = (flags & SDL_WINDOW_MINIMIZED) != 0;
        info.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
        info.fullscreen = (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0;
        return info;
    }

    // Whether the app asked to discard the frame drawn since the last call.
    bool take_discard() { return std::exchange(discard_, false); }
    bool close_requested() const { return close_requested_; }
    // No waker pushes an event any more: SDL is about to go.
    void shut_wakers() {
        std::lock_guard guard(wake_->lock);
        wake_->open = false;
    }

private:
    std::shared_ptr<WakeState> wake_;
    SDL_Window* window_;
    Renderer& renderer_;
    FramePacer& pacer_;
    float points_per_unit_;  // points per unit of the window system's sizes
    bool discard_ = false;
    bool close_requested_ = false;
};

struct SdlSession {
    ~SdlSession() {
        if (imgui_sdl) ImGui_ImplSDL2_Shutdown();
        if (imgui) ImGui::DestroyContext();
        renderer.reset();
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    SDL_Window* window = nullptr;
    std::unique_ptr<Renderer> renderer;
    bool imgui = false, imgui_sdl = false;
};

// Typed text may be a password or a PIN typed into a field; the frame's copy of it is wiped
// before its memory goes back.
void forget_typed_text(term::FrameInput& input) {
    for (auto& event : input.events) {
        std::string* text = nullptr;
        if (auto* t = std::get_if<term::InputEvent::Text>(&event.value)) text = &t->text;
        if (auto* p = std::get_if<term::InputEvent::Paste>(&event.value)) text = &p->text;
        if (text != nullptr) platform::wipe(text->data(), text->capacity());
    }
}

// SDL asks D-Bus for the session bus (input methods, the screen saver), and D-Bus, when no
// session bus is named, tries to start one with `dbus-launch`, searched along every PATH entry:
// some 50 ms of the start, for a bus that is not there. Where none is named, SDL is given an
// address that fails at once, and the environment is put back for the programs started later.
bool init_sdl() {
    constexpr const char* bus = "DBUS_SESSION_BUS_ADDRESS";
    const char* named = std::getenv(bus);
    const bool was_set = named != nullptr;
    const bool no_bus = !was_set || *named == '\0';
    if (no_bus) ::setenv(bus, "disabled:", 1);
    const bool ok = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
    if (no_bus && was_set) ::setenv(bus, "", 1);
    if (no_bus && !was_set) ::unsetenv(bus);
    return ok;
}

std::string sdl_error(const char* what) {
    const char* e = SDL_GetError();
    return std::string(what) + ": " + (e != nullptr && *e != '\0' ? e : "unknown error");
}

void set_sdl_hints(const std::string& app_name, const NativeOptions& options) {
    // X11 and Wayland take the window class from these when the window is made.
    ::setenv("SDL_VIDEO_X11_WMCLASS", options.app_id.c_str(), 1);
    ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.app_id.c_str(), 1);
    SDL_SetHint(SDL_HINT_APP_NAME, app_name.c_str());
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Only drivers that show a window; without a display SDL would otherwise settle for its
    // invisible offscreen driver. Wayland only where a Wayland display is named: its library
    // prints its own complaint to standard error when there is none. SDL_VIDEODRIVER in the
    // environment still wins.
    const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
    const bool wayland = wayland_display != nullptr && *wayland_display != '\0';
    SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland ? "x11,wayland,KMSDRM" : "x11,KMSDRM");
}

void set_window_icon(SDL_Window* window, const WindowIcon& icon) {
    if (icon.width <= 0 || icon.height <= 0) return;
    // SDL only reads the pixels; the surface is freed before the icon data could go.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(icon.rgba.data()), icon.width,
                                                              icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

// Points per unit of the window system's sizes and positions. Where the video driver scales
// the window itself (Wayland), its units are already points and SDL's drawable gives the
// pixels; elsewhere (X11) they are pixels, and the display's factor makes them points.
float points_per_unit(const NativeOptions& options) {
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool driver_scales = driver != nullptr && std::string_view(driver) == "wayland";
    return driver_scales || options.scale <= 0 ? 1.0f : 1.0f / options.scale;
}

// The window at its first size, fitted to the screen and centred on it (the whole screen when
// fullscreen), with its minimum size and icon.
std::expected<void, std::string> open_window(SdlSession& sdl, const NativeOptions& options) {
    // Hidden until its minimum size and icon are set: a window manager reads them when the window
    // is mapped.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // A saved size below the minimum would otherwise open a window the user cannot shrink to.
    const float scale = 1.0f / points_per_unit(options);
    int width = static_cast<int>(std::lround(std::max(options.width, options.min_width) * scale));
    int height = static_cast<int>(std::lround(std::max(options.height, options.min_height) * scale));
    int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
    SDL_Rect bounds;
    if (options.fullscreen && SDL_GetDisplayBounds(0, &bounds) == 0) {
        // Covers the screen even where no window manager carries out the fullscreen request.
        x = bounds.x;
        y = bounds.y;
        width = bounds.w;
        height = bounds.h;
    } else if (SDL_GetDisplayUsableBounds(0, &bounds) == 0 && bounds.w > 0 && bounds.h > 0) {
        // On the screen as a whole, with nothing under a panel or past an edge.
        const WindowPlace place =
            place_on_screen(InnerSize{static_cast<float>(width), static_cast<float>(height)},
                            ScreenArea{static_cast<float>(bounds.x), static_cast<float>(bounds.y),
                                       static_cast<float>(bounds.w), static_cast<float>(bounds.h)});
        x = static_cast<int>(std::lround(place.x));
        y = static_cast<int>(std::lround(place.y));
        width = static_cast<int>(std::lround(place.size.width));
        height = static_cast<int>(std::lround(place.size.height));
    }
    sdl.window = SDL_CreateWindow(options.title.c_str(), x, y, width, height, flags);
    if (sdl.window == nullptr) return std::unexpected(sdl_error("cant create the window"));
    SDL_SetWindowMinimumSize(sdl.window, static_cast<int>(std::lround(options.min_width * scale)),
                             static_cast<int>(std::lround(options.min_height * scale)));
    if (options.icon) set_window_icon(sdl.window, *options.icon);
    SDL_ShowWindow(sdl.window);
    return {};
}

std::expected<void, std::string> start_renderer(SdlSession& sdl) {
    sdl.renderer = Renderer::start(sdl.window);
    if (!sdl.renderer) return std::unexpected(sdl_error("cant create the renderer"));
    return {};
}

// The toolkit's context and its platform and renderer layers on the window.
std::expected<void, std::string> start_toolkit(SdlSession& sdl, const NativeOptions& options) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext(options.font_atlas ? options.font_atlas() : nullptr);
    sdl.imgui = true;
    ImGui::GetIO().IniFilename = nullptr;  // the program keeps no toolkit state on disk
    Renderer::declare_to(ImGui::GetIO());
    ImGui::StyleColorsDark();
    if (!ImGui_ImplSDL2_InitForSDLRenderer(sdl.window)) return std::unexpected("cant start the toolkit");
    sdl.imgui_sdl = true;
    // A prebuilt atlas becomes the renderer's texture now.
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    if (options.font_atlas && atlas.IsBuilt() && upload_atlas(*sdl.renderer, atlas) == nullptr) {
        return std::unexpected("cant upload the fonts");
    }
    return {};
}

// What a frame's events ask of the loop.
struct EventsSeen {
    bool input = false;   // anything the user or the system did
    bool output = false;  // another thread asked for a frame
    bool redraw = false;  // the screen lost what was on it
    bool quit = false;
};

bool screen_lost(const SDL_Event& event) {
    if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) return true;
    if (event.type != SDL_WINDOWEVENT) return false;
    switch (event.window.event) {
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED: return true;
        default: return false;
    }
}

bool quit_asked(const SDL_Event& event) {
    return event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
}

// The loop from the first frame to the window's close.
class FrameLoop {
public:
    FrameLoop(SDL_Window* window, Renderer& renderer, std::shared_ptr<WakeState> wake, float points_per_unit)
        : renderer_(renderer),
          wake_(wake),
          points_per_unit_(points_per_unit),
          context_(std::move(wake), window, renderer, pacer_, points_per_unit),
          input_(points_per_unit),
          pointer_(points_per_unit) {}

    WindowContext& context() { return context_; }

    void run(WindowApp& app) {
        bool work_left = false;  // the app's work between frames, to go on with at once
        while (true) {
            const int wait = work_left ? 0 : pacer_.wait_ms(Clock::now());
            const EventsSeen seen = take_events(pump_.take(wait));
            if (seen.quit) break;
            if (seen.input) pacer_.input(Clock::now());
            if (seen.output) pacer_.output();
            if (seen.redraw) shown_.forget();
            if (!pacer_.due(Clock::now())) {
                work_left = (seen.output || work_left) && app.between_frames(context_);
                continue;
            }
            work_left = false;
            pacer_.drawing(Clock::now());
            draw(app);
            const bool discard = discard_this_frame();
            if (rest_.settling() || pump_.holding() || seen.input || discard) pacer_.draw_again();
            if (!discard) show();
            if (context_.close_requested()) break;
        }
        app.on_exit();
        context_.shut_wakers();
    }

private:
    // Hands the events to the toolkit and to the frame's input, and notes what they ask for.
    EventsSeen take_events(const std::vector<SDL_Event>& events) {
        EventsSeen seen;
        for (const SDL_Event& event : events) {
            if (event.type == wake_->event_type) {
                wake_->pending = false;
                seen.output = true;
                continue;
            }
            if (event.type == SDL_POLLSENTINEL) continue;
            if (!ToolkitPointer::given_here(event)) ImGui_ImplSDL2_ProcessEvent(&event);
            input_.add(event);
            pointer_.see(event);
            seen.input = true;
            seen.redraw = seen.redraw || screen_lost(event);
            seen.quit = seen.quit || quit_asked(event);
        }
        return seen;
    }

    void draw(WindowApp& app) {
        ImGui_ImplSDL2_NewFrame();
        in_points(ImGui::GetIO());
        pointer_.apply();
        ImGui::NewFrame();
        term::FrameInput frame_input = input_.take();
        app.frame(context_, frame_input);
        forget_typed_text(frame_input);
        ImGui::Render();
    }

    // The platform layer gives the display in the window system's units; the toolkit lays out in
    // points, and the renderer maps them to pixels by the framebuffer scale. A minimized window
    // has no size, and the platform layer then leaves the framebuffer scale of the frame before,
    // already in points.
    void in_points(ImGuiIO& io) const {
        if (points_per_unit_ == 1.0f || io.DisplaySize.x <= 0 || io.DisplaySize.y <= 0) return;
        io.DisplaySize = ImVec2(io.DisplaySize.x * points_per_unit_, io.DisplaySize.y * points_per_unit_);
        io.DisplayFramebufferScale =
            ImVec2(io.DisplayFramebufferScale.x / points_per_unit_, io.DisplayFramebufferScale.y / points_per_unit_);
    }

    // A frame that lacks what the next one will show (the app's layout was stale, a window was
    // left out while it measured itself) is drawn again at once instead of being shown, a few
    // times at most, so that something is always shown.
    bool discard_this_frame() {
        constexpr int max_discarded = 3;
        const bool stale = context_.take_discard() || ToolkitRest::window_hidden_to_measure();
        discarded_ = stale && discarded_ < max_discarded ? discarded_ + 1 : 0;
        return discarded_ > 0;
    }

    // Draws the frame where it changes the picture on screen and puts those areas on screen.
    void show() {
        const auto start = Clock::now();
        const ImDrawData& draw = *ImGui::GetDrawData();
        const std::vector<PixelArea> changed = shown_.changes(draw);
        if (changed.empty()) return;
        renderer_.show(draw, changed);
        pacer_.shown(Clock::now() - start);
        log_shown_frame_for_tests();
    }

    Renderer& renderer_;
    std::shared_ptr<WakeState> wake_;
    float points_per_unit_;
    FramePacer pacer_;
    SdlWindowContext context_;
    EventPump pump_;
    SdlInputCollector input_;
    ToolkitPointer pointer_;
    ToolkitRest rest_;
    ShownFrame shown_;
    int discarded_ = 0;
};

}  // namespace

std::expected<void, std::string> run_native(const std::string& app_name, const NativeOptions& options,
                                            const AppConstructor& make_app) {
    set_sdl_hints(app_name, options);
    drop_late_wake_errors();
    if (!init_sdl()) return std::unexpected(std::string(SDL_GetError()));
    SdlSession sdl;
    if (auto opened = open_window(sdl, options); !opened) return opened;
    if (auto renderer = start_renderer(sdl); !renderer) return renderer;
    if (auto toolkit = start_toolkit(sdl, options); !toolkit) return toolkit;

    auto wake = std::make_shared<WakeState>();
    wake->event_type = SDL_RegisterEvents(1);
    FrameLoop loop(sdl.window, *sdl.renderer, std::move(wake), points_per_unit(options));
    std::unique_ptr<WindowApp> app = make_app(loop.context());
    loop.run(*app);
    return {};
}

}  // namespace quill::shell
