#pragma once
// The window's renderer drawing into memory, twice over: one picture drawn the way the window
// draws it (only where a frame changed it) and one drawn whole from every frame, so a test can
// see that the two stay alike pixel for pixel. The headless toolkit's atlases become the
// renderer's textures, so glyphs are drawn as on screen.

#include <SDL.h>
#include <imgui.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shell/host/renderer.hpp"
#include "shell/host/shown_frame.hpp"

namespace quill::test {

class OffscreenPictures {
public:
    OffscreenPictures(int width, int height) : width_(width), height_(height) {
        base_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
        if (base_ == nullptr) return;
        renderer_ = shell::Renderer::into(base_);
        if (!renderer_) return;
        for (SDL_Texture*& t : targets_) {
            t = SDL_CreateTexture(renderer_->sdl(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
        }
    }
    ~OffscreenPictures() {
        for (auto& [id, texture] : textures_) SDL_DestroyTexture(texture);
        for (SDL_Texture* t : targets_) {
            if (t != nullptr) SDL_DestroyTexture(t);
        }
        renderer_.reset();
        if (base_ != nullptr) SDL_FreeSurface(base_);
    }
    OffscreenPictures(const OffscreenPictures&) = delete;
    OffscreenPictures& operator=(const OffscreenPictures&) = delete;

    bool ready() const { return renderer_ && targets_[0] != nullptr && targets_[1] != nullptr; }

    // Draws the current context's last frame into both pictures: the first where it changed
    // since the last call (or wholly after `forget`), the second whole. What the first drew.
    std::vector<shell::PixelArea> draw() {
        ImDrawData& data = *ImGui::GetDrawData();
        bind_textures(data);
        const shell::PixelArea whole = shell::PixelMapping::of(data).screen(data);
        const std::vector<shell::PixelArea> changed = shown_.changes(data);
        SDL_SetRenderTarget(renderer_->sdl(), targets_[limited]);
        if (!changed.empty()) renderer_->show(data, changed);
        SDL_SetRenderTarget(renderer_->sdl(), targets_[full]);
        renderer_->show(data, {&whole, 1});
        SDL_SetRenderTarget(renderer_->sdl(), nullptr);
        return changed;
    }
    // The next frame is drawn whole in the first picture too, as after an expose.
    void forget() { shown_.forget(); }

    // Where the two pictures differ: none, or the count of differing pixels and the first one.
    std::optional<std::string> difference() {
        const std::vector<std::uint32_t> a = pixels(limited), b = pixels(full);
        long long count = 0;
        std::size_t first = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i] && count++ == 0) first = i;
        }
        if (count == 0) return std::nullopt;
        std::ostringstream out;
        out << count << " pixels differ, the first at (" << first % width_ << ", " << first / width_ << "): drawn 0x"
            << std::hex << a[first] << ", whole 0x" << b[first];
        return out.str();
    }

    // The pixel at (x, y) of the picture drawn as the window draws it, as 0xRRGGBB.
    std::uint32_t rgb_at(int x, int y) {
        const std::vector<std::uint32_t> p = pixels(limited);
        return p[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] &
               0xFFFFFFu;
    }

private:
    enum { limited = 0, full = 1 };

    std::vector<std::uint32_t> pixels(int which) {
        std::vector<std::uint32_t> p(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
        SDL_SetRenderTarget(renderer_->sdl(), targets_[which]);
        SDL_RenderReadPixels(renderer_->sdl(), nullptr, SDL_PIXELFORMAT_ARGB8888, p.data(), width_ * 4);
        SDL_SetRenderTarget(renderer_->sdl(), nullptr);
        return p;
    }

    // A headless atlas names itself as its texture, the toolkit's own atlas names none; each
    // becomes a texture of the renderer made from its pixels.
    void bind_textures(ImDrawData& data) {
        for (int l = 0; l < data.CmdListsCount; ++l) {
            for (ImDrawCmd& cmd : data.CmdLists[l]->CmdBuffer) {
                if (cmd.UserCallback != nullptr) continue;
                cmd.TextureId = texture_for(cmd.TextureId);
            }
        }
    }
    ImTextureID texture_for(ImTextureID id) {
        if (auto found = textures_.find(id); found != textures_.end()) return found->second;
        ImFontAtlas* atlas = id == nullptr ? ImGui::GetIO().Fonts : static_cast<ImFontAtlas*>(id);
        unsigned char* rgba = nullptr;
        int w = 0, h = 0;
        atlas->GetTexDataAsRGBA32(&rgba, &w, &h);
        SDL_Texture* texture = static_cast<SDL_Texture*>(renderer_->create_texture(rgba, w, h));
        textures_[id] = texture;
        return texture;
    }

    int width_, height_;
    SDL_Surface* base_ = nullptr;
    std::unique_ptr<shell::Renderer> renderer_;
    SDL_Texture* targets_[2] = {nullptr, nullptr};
    std::map<ImTextureID, SDL_Texture*> textures_;
    shell::ShownFrame shown_;
};

}  // namespace quill::test
