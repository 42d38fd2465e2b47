#include "shell/window.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <stb_image.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "platform/secret.hpp"
#include "shell/sdl_input.hpp"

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

// Shared with every waker handed out: pushing an SDL event is only valid while SDL is up.
struct WakeState {
    std::mutex lock;
    bool open = true;
    Uint32 event_type = 0;
    std::atomic<bool> pending{false};
};

class SdlWindowContext final : public WindowContext {
public:
    explicit SdlWindowContext(std::shared_ptr<WakeState> wake) : wake_(std::move(wake)) {}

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
        auto at = std::chrono::steady_clock::now() + delay;
        if (!deadline_ || at < *deadline_) deadline_ = at;
    }

    void close() override { close_requested_ = true; }

    WindowInfo window_info() override {
        WindowInfo info;
        if (window_ == nullptr) return info;
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        if (w > 0 && h > 0) info.inner = InnerSize{static_cast<float>(w), static_cast<float>(h)};
        const Uint32 flags = SDL_GetWindowFlags(window_);
        info.minimized = (flags & SDL_WINDOW_MINIMIZED) != 0;
        info.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
        info.fullscreen = (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0;
        return info;
    }

    SDL_Window* window_ = nullptr;

    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool close_requested_ = false;

private:
    std::shared_ptr<WakeState> wake_;
};

struct SdlSession {
    ~SdlSession() {
        if (imgui_gl) ImGui_ImplOpenGL3_Shutdown();
        if (imgui_sdl) ImGui_ImplSDL2_Shutdown();
        if (imgui) ImGui::DestroyContext();
        if (gl) SDL_GL_DeleteContext(gl);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    bool imgui = false, imgui_sdl = false, imgui_gl = false;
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

}  // namespace

std::expected<void, std::string> run_native(const std::string& app_name, const NativeOptions& options,
                                            const AppConstructor& make_app) {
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

    if (!init_sdl()) return std::unexpected(std::string(SDL_GetError()));
    SdlSession sdl;

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // A saved size below the minimum would otherwise open a window the user cannot shrink to.
    int width = static_cast<int>(std::lround(std::max(options.width, options.min_width)));
    int height = static_cast<int>(std::lround(std::max(options.height, options.min_height)));
    int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
    SDL_Rect bounds;
    if (options.fullscreen && SDL_GetDisplayBounds(0, &bounds) == 0) {
        // Covers the screen even where no window manager carries out the fullscreen request.
        x = bounds.x;
        y = bounds.y;
        width = bounds.w;
        height = bounds.h;
    }
    sdl.window = SDL_CreateWindow(options.title.c_str(), x, y, width, height, flags);
    if (sdl.window == nullptr) return std::unexpected(sdl_error("cant create the window"));
    SDL_SetWindowMinimumSize(sdl.window, static_cast<int>(options.min_width), static_cast<int>(options.min_height));

    if (options.icon && options.icon->width > 0 && options.icon->height > 0) {
        const WindowIcon& icon = *options.icon;
        // SDL only reads the pixels; the surface is freed before the icon data could go.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(icon.rgba.data()),
                                                                  icon.width, icon.height, 32, icon.width * 4,
                                                                  SDL_PIXELFORMAT_RGBA32);
        if (surface != nullptr) {
            SDL_SetWindowIcon(sdl.window, surface);
            SDL_FreeSurface(surface);
        }
    }

    sdl.gl = SDL_GL_CreateContext(sdl.window);
    if (sdl.gl == nullptr) return std::unexpected(sdl_error("cant create the drawing context"));
    SDL_GL_MakeCurrent(sdl.window, sdl.gl);
    SDL_GL_SetSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext(options.font_atlas ? options.font_atlas() : nullptr);
    sdl.imgui = true;
    ImGui::GetIO().IniFilename = nullptr;  // the program keeps no toolkit state on disk
    ImGui::StyleColorsDark();
    if (!ImGui_ImplSDL2_InitForOpenGL(sdl.window, sdl.gl)) return std::unexpected("cant start the toolkit");
    sdl.imgui_sdl = true;
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) return std::unexpected("cant start the renderer");
    sdl.imgui_gl = true;
    // A prebuilt atlas goes to the GPU now, and its pixels (some megabytes) are freed once there.
    if (options.font_atlas && ImGui::GetIO().Fonts->IsBuilt() && ImGui_ImplOpenGL3_CreateDeviceObjects()) {
        ImGui::GetIO().Fonts->ClearTexData();
    }

    auto wake = std::make_shared<WakeState>();
    wake->event_type = SDL_RegisterEvents(1);
    SdlWindowContext context(wake);
    context.window_ = sdl.window;
    std::unique_ptr<WindowApp> app = make_app(context);

    SdlInputCollector input;
    // The toolkit settles hover and click state over a few frames after each input.
    int settle_frames = 2;
    bool running = true;
    // The toolkit sees a key as held or not once per frame, so a key pressed and released
    // between two frames (a quick tap, a typed Tab or Enter) would never reach its widgets: such
    // a release waits for the next frame, and the events after it with it.
    std::optional<SDL_Event> held_release;
    std::bitset<SDL_NUM_SCANCODES> pressed_this_frame;
    while (running) {
        SDL_Event event;
        bool have_event = false;
        pressed_this_frame.reset();
        if (held_release) {
            event = *held_release;
            held_release.reset();
            have_event = true;
        } else if (settle_frames > 0) {
            have_event = SDL_PollEvent(&event) != 0;
        } else {
            int timeout = -1;
            if (context.deadline_) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*context.deadline_ -
                                                                                  std::chrono::steady_clock::now());
                timeout = static_cast<int>(std::max<long long>(0, left.count()));
            }
            have_event = SDL_WaitEventTimeout(&event, timeout) != 0;
        }
        while (have_event) {
            if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
                const auto code = static_cast<std::size_t>(event.key.keysym.scancode);
                if (code < pressed_this_frame.size()) {
                    if (event.type == SDL_KEYUP && pressed_this_frame.test(code)) {
                        held_release = event;
                        break;
                    }
                    if (event.type == SDL_KEYDOWN) pressed_this_frame.set(code);
                }
            }
            if (event.type == wake->event_type) {
                wake->pending = false;
            } else {
                ImGui_ImplSDL2_ProcessEvent(&event);
                input.add(event);
                settle_frames = 2;
            }
            if (event.type == SDL_QUIT ||
                (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
                running = false;
            }
            have_event = SDL_PollEvent(&event) != 0;
        }
        if (!running) break;
        if (settle_frames > 0) --settle_frames;
        if (context.deadline_ && *context.deadline_ <= std::chrono::steady_clock::now()) context.deadline_.reset();

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        term::FrameInput frame_input = input.take();
        app->frame(context, frame_input);
        forget_typed_text(frame_input);
        ImGui::Render();
        const ImGuiIO& io = ImGui::GetIO();
        glViewport(0, 0, static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x),
                   static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y));
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        SDL_GL_SwapWindow(sdl.window);

        if (context.close_requested_) running = false;
    }

    app->on_exit();
    {
        std::lock_guard guard(wake->lock);
        wake->open = false;
    }
    app.reset();
    return {};
}

}  // namespace quill::shell
