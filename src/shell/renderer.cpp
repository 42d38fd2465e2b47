#include "shell/renderer.hpp"

#include <SDL.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "shell/ui/imgui_painter.hpp"

namespace quill::shell {

namespace {

// The renderer on the window thread; textures are made and freed through it.
Renderer* current = nullptr;

SDL_Rect clip_rect(const ImVec4& clip, const ImVec2& origin, const ImVec2& scale) {
    const float x0 = (clip.x - origin.x) * scale.x, y0 = (clip.y - origin.y) * scale.y;
    const float x1 = (clip.z - origin.x) * scale.x, y1 = (clip.w - origin.y) * scale.y;
    const int left = static_cast<int>(std::floor(x0)), top = static_cast<int>(std::floor(y0));
    return SDL_Rect{left, top, static_cast<int>(std::ceil(x1)) - left, static_cast<int>(std::ceil(y1)) - top};
}

// The `i`th vertex that `cmd` draws.
const ImDrawVert& vertex_of(const ImDrawList& list, const ImDrawCmd& cmd, unsigned i) {
    const ImDrawIdx index = list.IdxBuffer[static_cast<int>(cmd.IdxOffset + i)];
    return list.VtxBuffer[static_cast<int>(cmd.VtxOffset + index)];
}

Uint8 channel(ImU32 colour, int shift) { return static_cast<Uint8>((colour >> shift) & 0xFF); }

// A rectangle whose colour is premultiplied by its alpha: colour + (1 - alpha) x beneath, as
// two fills SDL's own blending can do: beneath scaled by (1 - alpha), then the colour added.
void fill_premultiplied(SDL_Renderer* renderer, const ImDrawList& list, const ImDrawCmd& cmd, const ImVec2& origin,
                        const ImVec2& scale) {
    if (cmd.ElemCount == 0) return;
    ImVec2 min(FLT_MAX, FLT_MAX), max(-FLT_MAX, -FLT_MAX);
    for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        const ImVec2 p = vertex_of(list, cmd, i).pos;
        min = ImVec2(std::min(min.x, p.x), std::min(min.y, p.y));
        max = ImVec2(std::max(max.x, p.x), std::max(max.y, p.y));
    }
    const ImU32 colour = vertex_of(list, cmd, 0).col;
    const Uint8 keep = static_cast<Uint8>(255 - channel(colour, IM_COL32_A_SHIFT));
    const SDL_FRect rect{(min.x - origin.x) * scale.x, (min.y - origin.y) * scale.y, (max.x - min.x) * scale.x,
                         (max.y - min.y) * scale.y};
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_MOD);
    SDL_SetRenderDrawColor(renderer, keep, keep, keep, 255);
    SDL_RenderFillRectF(renderer, &rect);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_ADD);
    SDL_SetRenderDrawColor(renderer, channel(colour, IM_COL32_R_SHIFT), channel(colour, IM_COL32_G_SHIFT),
                           channel(colour, IM_COL32_B_SHIFT), 255);
    SDL_RenderFillRectF(renderer, &rect);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
}

void draw_list(SDL_Renderer* renderer, const ImDrawList& list, const ImVec2& origin, const ImVec2& scale) {
    const ImDrawVert* vertices = list.VtxBuffer.Data;
    const ImDrawIdx* indices = list.IdxBuffer.Data;
    bool premultiplied = false;
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        if (cmd.UserCallback == premultiplied_blend_callback) {
            premultiplied = true;
            continue;
        }
        if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
            premultiplied = false;
            continue;
        }
        if (cmd.UserCallback != nullptr) {
            cmd.UserCallback(&list, &cmd);
            continue;
        }
        const SDL_Rect clip = clip_rect(cmd.ClipRect, origin, scale);
        if (clip.w <= 0 || clip.h <= 0) continue;
        SDL_RenderSetClipRect(renderer, &clip);
        if (premultiplied) {
            fill_premultiplied(renderer, list, cmd, origin, scale);
            continue;
        }
        const ImDrawVert* first = vertices + cmd.VtxOffset;
        const int count = list.VtxBuffer.Size - static_cast<int>(cmd.VtxOffset);
        // The toolkit's colours are bytes in R, G, B, A order, as SDL_Color is.
        SDL_RenderGeometryRaw(renderer, static_cast<SDL_Texture*>(cmd.GetTexID()), &first->pos.x, sizeof(ImDrawVert),
                              reinterpret_cast<const SDL_Color*>(&first->col), sizeof(ImDrawVert), &first->uv.x,
                              sizeof(ImDrawVert), count, indices + cmd.IdxOffset, static_cast<int>(cmd.ElemCount),
                              sizeof(ImDrawIdx));
    }
}

}  // namespace

std::unique_ptr<Renderer> Renderer::start(SDL_Window* window) {
    // The window's picture is the system's own shared image where the video driver has one
    // (X11, Windows), not a texture of a GPU renderer that SDL would otherwise load a driver
    // for; where it has none (Wayland, KMSDRM) SDL puts the picture on screen through such a
    // texture after all.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer == nullptr) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "1");
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (renderer == nullptr) return nullptr;
    std::unique_ptr<Renderer> made(new Renderer(renderer));
    current = made.get();
    return made;
}

Renderer::~Renderer() {
    SDL_DestroyRenderer(renderer_);
    if (current == this) current = nullptr;
}

void Renderer::show(const ImDrawData& draw) {
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    const ImVec2 scale = draw.FramebufferScale;
    for (int i = 0; i < draw.CmdListsCount; ++i) draw_list(renderer_, *draw.CmdLists[i], draw.DisplayPos, scale);
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_RenderPresent(renderer_);
}

ImTextureID create_texture(const unsigned char* rgba, int width, int height) {
    if (current == nullptr) return nullptr;
    SDL_Texture* texture =
        SDL_CreateTexture(current->sdl(), SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, width, height);
    if (texture == nullptr) return nullptr;
    SDL_UpdateTexture(texture, nullptr, rgba, width * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    return texture;
}

ImTextureID upload_atlas(ImFontAtlas& atlas) {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
    ImTextureID texture = create_texture(pixels, w, h);
    atlas.SetTexID(texture);
    atlas.ClearTexData();
    return texture;
}

void destroy_texture(ImTextureID texture) {
    if (current != nullptr && texture != nullptr) SDL_DestroyTexture(static_cast<SDL_Texture*>(texture));
}

}  // namespace quill::shell
