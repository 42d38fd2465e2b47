#pragma once
// Renderer: puts the toolkit's draw data on the window with SDL's software renderer, which draws
// into the window's own shared-memory image. A terminal's picture is a few thousand quads that a
// processor fills in a few milliseconds, and the window then starts without a GPU driver: with a
// software OpenGL that driver alone (its code generator among it) cost more of the start than
// a whole terminal takes elsewhere.
//
// The image keeps its pixels from frame to frame, so a frame is drawn only in the areas where it
// changed (see ShownFrame), and only those areas are sent to the display.
//
// The renderer is also the uploader of the toolkit's textures (the font atlases); whoever keeps
// one frees it before the renderer goes.

#include <imgui.h>

#include <memory>
#include <span>
#include <vector>

#include "shell/host/draw_commands.hpp"
#include "shell/host/texture_uploader.hpp"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Surface;

namespace quill::shell {

// One draw list's vertex positions mapped to pixels, where points and pixels differ: mapped once
// a frame, when an area first draws from the list.
struct MappedVertices {
    std::vector<ImVec2> xy;
    bool done = false;
};

class Renderer final : public TextureUploader {
public:
    // The renderer of `window`; none when SDL cannot make one (SDL's error says why).
    static std::unique_ptr<Renderer> start(SDL_Window* window);
    // A renderer that draws into `surface`, which the caller keeps for as long as the renderer
    // lives. For pictures that no window shows.
    static std::unique_ptr<Renderer> into(SDL_Surface* surface);
    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // What the toolkit must know of how its lists are drawn: every command is drawn from its
    // own vertex offset, so a list may hold more vertices than 16-bit indices can name (any
    // large window of coloured text does).
    static void declare_to(ImGuiIO& io);

    SDL_Renderer* sdl() const { return renderer_; }
    // Draws `draw` anew inside `areas` (pixels of the picture, not overlapping) and shows those
    // areas; the rest of the picture stays as it was.
    void show(const ImDrawData& draw, std::span<const PixelArea> areas);

    ImTextureID create_texture(const unsigned char* rgba, int width, int height) override;
    void destroy_texture(ImTextureID texture) override;

private:
    Renderer(SDL_Renderer* renderer, SDL_Window* window) : renderer_(renderer), window_(window) {}
    void draw_list(const ImDrawList& list, MappedVertices& mapped, const PixelMapping& map, const PixelArea& area,
                   bool whole);
    void put_on_screen(std::span<const PixelArea> areas);

    SDL_Renderer* renderer_;
    SDL_Window* window_;                 // none when drawing into a caller's surface
    std::vector<ImDrawIdx> kept_;        // the indices of one command that reach an area
    std::vector<MappedVertices> mapped_;  // each list's vertex positions in pixels, this frame
};

}  // namespace quill::shell
