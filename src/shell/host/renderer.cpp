#include "shell/host/renderer.hpp"

#include <SDL.h>

#include <algorithm>

namespace quill::shell {

namespace {

SDL_Rect sdl_rect(const PixelArea& a) { return SDL_Rect{a.x0, a.y0, a.x1 - a.x0, a.y1 - a.y0}; }

Uint8 channel(ImU32 colour, int shift) { return static_cast<Uint8>((colour >> shift) & 0xFF); }

// A rectangle whose colour is premultiplied by its alpha: colour + (1 - alpha) x beneath, as
// two fills SDL's own blending can do: beneath scaled by (1 - alpha), then the colour added.
void fill_premultiplied(SDL_Renderer* renderer, const ImDrawList& list, const ImDrawCmd& cmd,
                        const PixelMapping& map) {
    const auto [min, max] = premultiplied_rect(list, cmd);
    const ImU32 colour = vertex_of(list, cmd, 0).col;
    const Uint8 keep = static_cast<Uint8>(255 - channel(colour, IM_COL32_A_SHIFT));
    const ImVec2 a = map.pixel(min), b = map.pixel(max);
    const SDL_FRect rect{a.x, a.y, b.x - a.x, b.y - a.y};
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_MOD);
    SDL_SetRenderDrawColor(renderer, keep, keep, keep, 255);
    SDL_RenderFillRectF(renderer, &rect);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_ADD);
    SDL_SetRenderDrawColor(renderer, channel(colour, IM_COL32_R_SHIFT), channel(colour, IM_COL32_G_SHIFT),
                           channel(colour, IM_COL32_B_SHIFT), 255);
    SDL_RenderFillRectF(renderer, &rect);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
}

// The list's vertex positions in pixels: where points and pixels differ, a copy mapped to pixels,
// made the first time one of the frame's areas draws from the list and kept for the others; else
// the list's own.
struct Positions {
    const float* xy;
    int stride;
};

Positions pixel_positions(const ImDrawList& list, const PixelMapping& map, MappedVertices& mapped) {
    if (map.scale.x == 1.0f && map.scale.y == 1.0f && map.origin.x == 0.0f && map.origin.y == 0.0f) {
        return {&list.VtxBuffer.Data->pos.x, static_cast<int>(sizeof(ImDrawVert))};
    }
    if (!mapped.done) {
        mapped.xy.resize(static_cast<std::size_t>(list.VtxBuffer.Size));
        for (int i = 0; i < list.VtxBuffer.Size; ++i) mapped.xy[static_cast<std::size_t>(i)] = map.pixel(list.VtxBuffer[i].pos);
        mapped.done = true;
    }
    return {&mapped.xy.data()->x, static_cast<int>(sizeof(ImVec2))};
}

void draw_triangles(SDL_Renderer* renderer, const ImDrawList& list, const ImDrawCmd& cmd, Positions positions,
                    const ImDrawIdx* indices, int count) {
    const ImDrawVert* first = list.VtxBuffer.Data + cmd.VtxOffset;
    const int vertices = list.VtxBuffer.Size - static_cast<int>(cmd.VtxOffset);
    const float* xy = reinterpret_cast<const float*>(reinterpret_cast<const char*>(positions.xy) +
                                                     std::size_t(cmd.VtxOffset) * std::size_t(positions.stride));
    // The toolkit's colours are bytes in R, G, B, A order, as SDL_Color is.
    SDL_RenderGeometryRaw(renderer, static_cast<SDL_Texture*>(cmd.GetTexID()), xy, positions.stride,
                          reinterpret_cast<const SDL_Color*>(&first->col), sizeof(ImDrawVert), &first->uv.x,
                          sizeof(ImDrawVert), vertices, indices, count, sizeof(ImDrawIdx));
}

}  // namespace

void Renderer::declare_to(ImGuiIO& io) {
    io.BackendRendererName = "quill_software";
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
}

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
    return std::unique_ptr<Renderer>(new Renderer(renderer, window));
}

std::unique_ptr<Renderer> Renderer::into(SDL_Surface* surface) {
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    if (renderer == nullptr) return nullptr;
    return std::unique_ptr<Renderer>(new Renderer(renderer, nullptr));
}

Renderer::~Renderer() { SDL_DestroyRenderer(renderer_); }

void Renderer::draw_list(const ImDrawList& list, MappedVertices& mapped, const PixelMapping& map, const PixelArea& area,
                         bool whole) {
    if (list.VtxBuffer.Size == 0) return;
    for_each_command(
        list,
        [&](const ImDrawCmd& cmd, Blend blend) {
            const PixelArea clip = map.clip_of(cmd, area);
            if (clip.empty()) return;
            const SDL_Rect clip_rect = sdl_rect(clip);
            SDL_RenderSetClipRect(renderer_, &clip_rect);
            if (blend == Blend::premultiplied) {
                fill_premultiplied(renderer_, list, cmd, map);
                return;
            }
            const ImDrawIdx* indices = list.IdxBuffer.Data + cmd.IdxOffset;
            if (whole) {
                draw_triangles(renderer_, list, cmd, pixel_positions(list, map, mapped), indices,
                               static_cast<int>(cmd.ElemCount));
                return;
            }
            // Only the triangles that reach the area: SDL would otherwise take in and clip away
            // every glyph of the screen for each small area. The test is made in points, on the
            // area grown by the pixel a rasteriser may round out to, so that it costs a few
            // comparisons a corner.
            const ImVec2 near_min = map.point(ImVec2(static_cast<float>(clip.x0 - 1), static_cast<float>(clip.y0 - 1)));
            const ImVec2 near_max = map.point(ImVec2(static_cast<float>(clip.x1 + 1), static_cast<float>(clip.y1 + 1)));
            const ImDrawVert* vertices = list.VtxBuffer.Data + cmd.VtxOffset;
            kept_.clear();
            for_each_triangle_group(list, cmd, [&](unsigned first, unsigned count) {
                ImVec2 min = vertices[indices[first]].pos, max = min;
                for (unsigned i = first + 1; i < first + count; ++i) {
                    const ImVec2 p = vertices[indices[i]].pos;
                    min = ImVec2(std::min(min.x, p.x), std::min(min.y, p.y));
                    max = ImVec2(std::max(max.x, p.x), std::max(max.y, p.y));
                }
                if (max.x >= near_min.x && min.x <= near_max.x && max.y >= near_min.y && min.y <= near_max.y) {
                    kept_.insert(kept_.end(), indices + first, indices + first + count);
                }
            });
            if (!kept_.empty()) {
                draw_triangles(renderer_, list, cmd, pixel_positions(list, map, mapped), kept_.data(),
                               static_cast<int>(kept_.size()));
            }
        },
        [&](const ImDrawCmd& cmd) { cmd.UserCallback(&list, &cmd); });
}

void Renderer::show(const ImDrawData& draw, std::span<const PixelArea> areas) {
    const PixelMapping map = PixelMapping::of(draw);
    const PixelArea screen = map.screen(draw);
    if (mapped_.size() < static_cast<std::size_t>(draw.CmdListsCount)) mapped_.resize(static_cast<std::size_t>(draw.CmdListsCount));
    for (MappedVertices& m : mapped_) m.done = false;
    for (const PixelArea& area : areas) {
        const SDL_Rect rect = sdl_rect(area);
        SDL_RenderSetClipRect(renderer_, &rect);
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderFillRect(renderer_, &rect);
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        const bool whole = area == screen;
        for (int i = 0; i < draw.CmdListsCount; ++i) {
            draw_list(*draw.CmdLists[i], mapped_[static_cast<std::size_t>(i)], map, area, whole);
        }
    }
    SDL_RenderSetClipRect(renderer_, nullptr);
    put_on_screen(areas);
}

void Renderer::put_on_screen(std::span<const PixelArea> areas) {
    SDL_RenderFlush(renderer_);
    if (window_ == nullptr) return;
    std::vector<SDL_Rect> rects;
    rects.reserve(areas.size());
    for (const PixelArea& a : areas) rects.push_back(sdl_rect(a));
    SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
}

ImTextureID Renderer::create_texture(const unsigned char* rgba, int width, int height) {
    SDL_Texture* texture =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, width, height);
    if (texture == nullptr) return nullptr;
    SDL_UpdateTexture(texture, nullptr, rgba, width * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    return texture;
}

ImTextureID upload_atlas(TextureUploader& uploader, ImFontAtlas& atlas) {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
    ImTextureID texture = uploader.create_texture(pixels, w, h);
    atlas.SetTexID(texture);
    atlas.ClearTexData();
    return texture;
}

void Renderer::destroy_texture(ImTextureID texture) {
    if (texture != nullptr) SDL_DestroyTexture(static_cast<SDL_Texture*>(texture));
}

}  // namespace quill::shell
