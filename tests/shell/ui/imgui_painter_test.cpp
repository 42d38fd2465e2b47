// The terminal painter on the toolkit's draw lists: headless for what lands in the draw list,
// and under a virtual display for the colour the cursor block really gives.

#include <gtest/gtest.h>

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "shell/host/renderer.hpp"
#include "shell/ui/imgui_painter.hpp"
#include "support/env.hpp"
#include "support/xvfb.hpp"
#include "term/screen.hpp"
#include "term/view/paint.hpp"

namespace quill::shell {
namespace {

// Path of the monospace TrueType face that every headless painter test loads through PainterUi.
constexpr const char* mono_face = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// A toolkit context whose font is the monospace face, with U+FFFD among its glyphs.
class PainterUi {
public:
    // Each instance creates its own toolkit context and destroys it in the destructor, so tests
    // share no toolkit state.
    PainterUi() {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // No settings file is read or written.
        io.IniFilename = nullptr;
        // The display size and frame time are set before the first NewFrame.
        io.DisplaySize = ImVec2(1000, 700);
        io.DeltaTime = 1.0f / 60.0f;
        // Pairs of first and last code points, ended by 0. They include 0x2500 to 0x257F, which
        // the tests draw from, and 0xFFFD alone, which the missing-character test expects as the
        // fallback.
        static const ImWchar ranges[] = {0x0020, 0x00FF, 0x2500, 0x257F, 0xFFFD, 0xFFFD, 0};
        font = io.Fonts->AddFontFromFileTTF(mono_face, 16.0f, nullptr, ranges);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Building the texture data bakes the atlas, so the glyphs and their UVs exist before the
        // first frame. The pixels themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~PainterUi() { ImGui::DestroyContext(context_); }

    // The background list of one frame, drawn by `draw`.
    template <class Draw> ImDrawList& frame(Draw draw) {
        // The list is filled between NewFrame and Render, and the caller reads it before the next
        // frame starts.
        ImGui::NewFrame();
        ImDrawList& list = *ImGui::GetBackgroundDrawList();
        draw(list);
        ImGui::Render();
        return list;
    }

    ImFont* font = nullptr;

private:
    ImGuiContext* context_ = nullptr;
};

// The glyph quad's texture corner: which glyph was drawn.
ImVec2 quad_uv(const ImDrawList& list, int quad) { return list.VtxBuffer[quad * 4].uv; }

TEST(ImGuiPainter, QuadsLandInCallOrderWithNothingLeftOver) {
    PainterUi ui;
    ASSERT_NE(ui.font, nullptr);
    ImDrawList& list = ui.frame([&](ImDrawList& l) {
        // The painter writes straight into the frame's background list.
        ImGuiPainter p(l, *ui.font);
        // fill_rect takes two corners, (10, 20) and (30, 40), not a size.
        p.fill_rect(10, 20, 30, 40, {1, 2, 3, 255});
        p.glyph(10.7f, 20.2f, U'M', {200, 100, 50, 255});
        p.glyph(0, 0, U' ', {200, 100, 50, 255});  // nothing visible: no quad
    });
    // Two quads, with four vertices and six indices each.
    ASSERT_EQ(list.VtxBuffer.Size, 8);
    ASSERT_EQ(list.IdxBuffer.Size, 12);
    // Vertex 0 is the rectangle's first corner and vertex 2 the opposite corner.
    EXPECT_EQ(list.VtxBuffer[0].pos.x, 10);
    EXPECT_EQ(list.VtxBuffer[0].pos.y, 20);
    EXPECT_EQ(list.VtxBuffer[2].pos.x, 30);
    EXPECT_EQ(list.VtxBuffer[2].pos.y, 40);
    EXPECT_EQ(list.VtxBuffer[0].col, IM_COL32(1, 2, 3, 255));
    // The glyph sits on whole pixels from the cell's top-left corner.
    const ImFontGlyph* m = ui.font->FindGlyph(U'M');
    // The glyph's quad starts at vertex 4. Its origin is floored, 10.7 to 10 and 20.2 to 20, and
    // then offset by the glyph's own box.
    EXPECT_EQ(list.VtxBuffer[4].pos.x, 10 + m->X0);
    EXPECT_EQ(list.VtxBuffer[4].pos.y, 20 + m->Y0);
    EXPECT_EQ(list.VtxBuffer[4].col, IM_COL32(200, 100, 50, 255));
    // Quad 1's texture corner shows which glyph image was used.
    EXPECT_EQ(quad_uv(list, 1).x, m->U0);
}

TEST(ImGuiPainter, ManyQuadsAcrossReservations) {
    PainterUi ui;
    ImDrawList& list = ui.frame([&](ImDrawList& l) {
        ImGuiPainter p(l, *ui.font);
        // A thousand one-point-wide rectangles sit side by side, far more than one small batch, so
        // any space the painter reserves ahead has to grow.
        for (int i = 0; i < 1000; ++i) p.fill_rect(float(i), 0, float(i + 1), 1, {9, 9, 9, 255});
    });
    EXPECT_EQ(list.VtxBuffer.Size, 4000);
    EXPECT_EQ(list.IdxBuffer.Size, 6000);
    // Vertex 3996 is the first vertex of quad 999, so its x is 999: quads stay in call order past
    // every reservation.
    EXPECT_EQ(list.VtxBuffer[3996].pos.x, 999);
}

TEST(ImGuiPainter, MissingCharactersShowTheReplacementGlyph) {
    PainterUi ui;
    // The checks rely on the font's fallback being the replacement character and on its glyph
    // being baked from the ranges.
    ASSERT_EQ(ui.font->FallbackChar, 0xFFFD);
    const ImFontGlyph* replacement = ui.font->FindGlyph(0xFFFD);
    ASSERT_NE(replacement, nullptr);
    ASSERT_EQ(replacement->Codepoint, 0xFFFDu);
    ImDrawList& list = ui.frame([&](ImDrawList& l) {
        ImGuiPainter p(l, *ui.font);
        p.glyph(0, 0, U'\uE000', {255, 255, 255, 255});      // no face has it
        p.glyph(0, 0, U'\U0001F600', {255, 255, 255, 255});  // beyond the 16-bit glyph index
        p.glyph(0, 0, U'\u2500', {255, 255, 255, 255});      // present
    });
    // Three quads: every call draws something, and the first two use the replacement glyph.
    ASSERT_EQ(list.VtxBuffer.Size, 12);
    EXPECT_EQ(quad_uv(list, 0).x, replacement->U0);
    EXPECT_EQ(quad_uv(list, 0).y, replacement->V0);
    EXPECT_EQ(quad_uv(list, 1).x, replacement->U0);
    // The box-drawing character uses its own glyph, not the replacement.
    EXPECT_NE(quad_uv(list, 2).x, replacement->U0);
}

TEST(ImGuiPainter, CharactersOfTheSecondFontAreDrawnFromItsTextureAboveTheirRow) {
    PainterUi ui;
    // A second font in an atlas of its own with a character the first one lacks (turned a).
    ImFontAtlas rest_atlas;
    // Only U+0250 is baked into the second atlas.
    static const ImWchar rest_ranges[] = {0x0250, 0x0250, 0};
    ImFont* rest = rest_atlas.AddFontFromFileTTF(mono_face, 16.0f, nullptr, rest_ranges);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    rest_atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
    // The atlas's own address serves as its texture id, which the command checks below compare
    // against.
    rest_atlas.SetTexID(&rest_atlas);
    // This confirms the first font lacks the character, so any quad drawn for it must come from
    // the second font.
    ASSERT_EQ(ui.font->FindGlyphNoFallback(0x0250), nullptr);
    const term::Rgba white{255, 255, 255, 255};
    ImDrawList& list = ui.frame([&](ImDrawList& l) {
        // The second font is passed to the painter as an extra argument.
        ImGuiPainter p(l, *ui.font, rest);
        p.glyph(0, 0, U'a', white);
        p.glyph(8, 0, U'\u0250', white);
        p.glyph(16, 0, U'b', white);
        p.fill_rect(0, 16, 8, 32, {170, 0, 0, 255});  // the next row's background
        p.glyph(0, 16, U'c', white);
    });
    // The row's own glyphs, then the second font's, then the next row: three commands.
    std::vector<const ImDrawCmd*> cmds;
    // Only commands that draw elements are counted; empty commands the toolkit may leave behind
    // are skipped.
    for (const ImDrawCmd& cmd : list.CmdBuffer)
        if (cmd.ElemCount > 0) cmds.push_back(&cmd);
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_EQ(cmds[0]->TextureId, ui.font->ContainerAtlas->TexID);
    // a and b make two quads, 12 indices, on the first font's texture.
    EXPECT_EQ(cmds[0]->ElemCount, 12u);
    EXPECT_EQ(cmds[1]->TextureId, static_cast<ImTextureID>(&rest_atlas));
    // The turned a alone makes 6 indices, drawn after the row's own glyphs.
    EXPECT_EQ(cmds[1]->ElemCount, 6u);
    EXPECT_EQ(cmds[2]->TextureId, ui.font->ContainerAtlas->TexID);
    // The next row's background and c make 12 indices, back on the first texture. The second
    // font's batch was therefore emitted before the next row began.
    EXPECT_EQ(cmds[2]->ElemCount, 12u);
    const ImFontGlyph* turned = rest->FindGlyphNoFallback(0x0250);
    ASSERT_NE(turned, nullptr);
    // In vertex order, quad 2 is the turned a: the second font's glyph is queued rather than
    // placed between a and b.
    EXPECT_EQ(quad_uv(list, 2).x, turned->U0);
    EXPECT_EQ(quad_uv(list, 2).y, turned->V0);
    // Without the second font the character is the replacement glyph.
    ImDrawList& alone = ui.frame([&](ImDrawList& l) {
        ImGuiPainter p(l, *ui.font);
        p.glyph(0, 0, U'\u0250', white);
    });
    // Without the second font the character becomes a single replacement-glyph quad.
    ASSERT_EQ(alone.VtxBuffer.Size, 4);
    EXPECT_EQ(quad_uv(alone, 0).x, ui.font->FindGlyph(0xFFFD)->U0);
}

TEST(ImGuiPainter, CursorBlockSitsBetweenTheBlendCallbacks) {
    PainterUi ui;
    ImDrawList& list = ui.frame([&](ImDrawList& l) {
        ImGuiPainter p(l, *ui.font);
        p.glyph(0, 0, U'x', {255, 255, 255, 255});
        // A premultiplied cursor block is drawn between two ordinary glyphs.
        p.fill_rect_premultiplied(0, 0, 8, 16, term::cursor_block_color);
        p.glyph(8, 0, U'y', {255, 255, 255, 255});
    });
    std::vector<const ImDrawCmd*> callbacks;
    for (const ImDrawCmd& cmd : list.CmdBuffer)
        if (cmd.UserCallback != nullptr) callbacks.push_back(&cmd);
    // There are exactly two callbacks: the premultiplied blend before the block and a render-state
    // reset after it, so the y glyph is drawn with ordinary blending.
    ASSERT_EQ(callbacks.size(), 2u);
    EXPECT_EQ(callbacks[0]->UserCallback, &premultiplied_blend_callback);
    EXPECT_EQ(callbacks[1]->UserCallback, ImDrawCallback_ResetRenderState);
    EXPECT_EQ(list.VtxBuffer.Size, 12);
    // Vertex 4, the block's first vertex, carries the cursor colour unchanged.
    EXPECT_EQ(list.VtxBuffer[4].col, IM_COL32(180, 180, 180, 100));
}

TEST(ImGuiPainter, CellIsTheWidthOfMAndTheRowHeight) {
    PainterUi ui;
    // 19 is the row height passed in. The cell is as wide as one advance of M.
    const term::CellSize c = measure_cell(*ui.font, 19.0f);
    EXPECT_EQ(c.width, ui.font->FindGlyph(U'M')->AdvanceX);
    EXPECT_EQ(c.height, 19.0f);
}

// --- real rendering ------------------------------------------------------------------------

// A window with the window's real renderer on a virtual display.
class RenderedWindow {
public:
    // ScopedEnv points DISPLAY at the virtual display for the object's lifetime. Every setup step
    // returns early on failure and leaves imgui_ false, and ready() reports that.
    explicit RenderedWindow(const std::string& display) : display_("DISPLAY", display) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
        sdl_ = true;
        // A hidden 64 by 64 window is enough, since only single pixels are read back.
        window_ = SDL_CreateWindow("painter", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
        if (window_ == nullptr) return;
        renderer_ = Renderer::start(window_);
        if (!renderer_) return;
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        // The renderer is declared to the toolkit's io before the SDL platform backend is set up
        // for it.
        Renderer::declare_to(ImGui::GetIO());
        imgui_ = ImGui_ImplSDL2_InitForSDLRenderer(window_);
    }
    // Teardown runs in reverse order of setup, and each step runs only if its part was created.
    ~RenderedWindow() {
        if (imgui_) ImGui_ImplSDL2_Shutdown();
        if (ImGui::GetCurrentContext() != nullptr) ImGui::DestroyContext();
        renderer_.reset();
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        if (sdl_) SDL_Quit();
    }
    bool ready() const { return imgui_; }

    // The toolkit's default font, its atlas a texture of the renderer.
    ImFont* font() {
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        ImFont* font = atlas.AddFontDefault();
        // The atlas has to be uploaded as a renderer texture before any frame draws glyphs from
        // it.
        upload_atlas(*renderer_, atlas);
        return font;
    }

    // Draws one frame with `draw` on the background list and reads the pixel at (x, y).
    template <class Draw> std::array<unsigned char, 4> pixel_after(Draw draw, int x, int y) {
        // The platform backend's frame starts before the toolkit's frame.
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        draw(*ImGui::GetBackgroundDrawList());
        ImGui::Render();
        const ImDrawData& drawn = *ImGui::GetDrawData();
        // One pixel area, derived from the draw data, covers the whole screen and is passed as a
        // one-element span.
        const PixelArea whole = PixelMapping::of(drawn).screen(drawn);
        renderer_->show(drawn, {&whole, 1});
        std::array<unsigned char, 4> rgba{};
        const SDL_Rect at{x, y, 1, 1};
        // One RGBA pixel is read back from the renderer's target after the frame has been shown.
        SDL_RenderReadPixels(renderer_->sdl(), &at, SDL_PIXELFORMAT_RGBA32, rgba.data(), 4);
        return rgba;
    }

private:
    quill::test::ScopedEnv display_;
    bool sdl_ = false;
    bool imgui_ = false;
    SDL_Window* window_ = nullptr;
    std::unique_ptr<Renderer> renderer_;
};

TEST(ImGuiPainterRendered, CursorBlockIsPremultipliedOverWhatIsBeneath) {
    test::Xvfb xvfb(320, 240);
    // An empty display string means the virtual display did not start.
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    RenderedWindow window(xvfb.display());
    ASSERT_TRUE(window.ready()) << SDL_GetError();
    ImFont* font = window.font();
    const term::Rgba beneath{0, 100, 40, 255};
    auto px = window.pixel_after(
        [&](ImDrawList& list) {
            ImGuiPainter p(list, *font);
            // The block is drawn over an opaque rectangle, so a known colour lies beneath it.
            p.fill_rect(0, 0, 32, 32, beneath);
            p.fill_rect_premultiplied(8, 8, 24, 24, term::cursor_block_color);
            p.finish();
            // Drawing after the block blends as usual again.
            list.AddRectFilled(ImVec2(40, 0), ImVec2(60, 20), IM_COL32(255, 255, 255, 128));
        },
        16, 16);
    // Each channel: 180 + (1 - 100/255) x beneath.
    auto expect = [](int under) { return 180.0 + (1.0 - 100.0 / 255.0) * under; };
    // Worked example for beneath (0, 100, 40): red 180, green about 240.8, blue about 204.3, each
    // within 2.
    EXPECT_NEAR(px[0], expect(beneath.r), 2);
    EXPECT_NEAR(px[1], expect(beneath.g), 2);
    EXPECT_NEAR(px[2], expect(beneath.b), 2);

    // A block is drawn at the top-left, then a half-transparent white rectangle away from it. The
    // pixel at (50, 10) lies inside the white rectangle only.
    const auto after = window.pixel_after(
        [&](ImDrawList& list) {
            ImGuiPainter p(list, *font);
            p.fill_rect_premultiplied(0, 0, 4, 4, term::cursor_block_color);
            p.finish();
            list.AddRectFilled(ImVec2(40, 0), ImVec2(60, 20), IM_COL32(255, 255, 255, 128));
        },
        50, 10);
    EXPECT_NEAR(after[0], 128, 2);  // straight alpha over black
}

}  // namespace
}  // namespace quill::shell
