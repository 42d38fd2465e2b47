#pragma once
// Renderer: puts the toolkit's draw data on the window with SDL's software renderer, which draws
// into the window's own shared-memory image. A terminal's picture is a few thousand quads that a
// processor fills in a few milliseconds, and the window then starts without a GPU driver: with a
// software OpenGL that driver alone (its code generator among it) cost more of the start than
// a whole terminal takes elsewhere.
//
// Textures (the font atlases) belong to the renderer that is current on the window thread; the
// toolkit names them by their `ImTextureID`.

#include <imgui.h>

#include <memory>

struct SDL_Window;
struct SDL_Renderer;

namespace quill::shell {

class Renderer {
public:
    // The renderer of `window`, current from here on; none when SDL cannot make one (SDL's
    // error says why).
    static std::unique_ptr<Renderer> start(SDL_Window* window);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    SDL_Renderer* sdl() const { return renderer_; }
    // Clears the window's picture, draws `draw` into it and shows it.
    void show(const ImDrawData& draw);

private:
    explicit Renderer(SDL_Renderer* renderer) : renderer_(renderer) {}
    SDL_Renderer* renderer_;
};

// A texture of the current renderer made from `width` x `height` 8-bit RGBA pixels; a null id
// when there is no renderer or it cannot make one.
ImTextureID create_texture(const unsigned char* rgba, int width, int height);
// A built font atlas made a texture of the current renderer and named as its texture; its pixels
// (some megabytes) are freed once the renderer has its copy. A null id when none was made.
ImTextureID upload_atlas(ImFontAtlas& atlas);
// Frees a texture made by `create_texture`, while its renderer is still current.
void destroy_texture(ImTextureID texture);

}  // namespace quill::shell
