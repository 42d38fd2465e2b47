#pragma once
// ImGuiPainter: the terminal view's Painter on a toolkit draw list, with the terminal font.
//
// It writes its quads straight into the draw list's buffers, reserving room for many at a
// time, since a full screen is thousands of them every frame. The buffers hold exactly what was
// drawn once the painter is finished (`finish`, or its destruction), so nothing else may draw
// into the same list while it lives.
//
// A character that the font has no glyph for is looked up in the second font, `rest` (the
// terminal's other characters, in an atlas and texture of their own), and otherwise drawn as the
// font's fallback glyph. The toolkit picks U+FFFD for that when the font holds it (then '?',
// then ' '), so the faces must be added with U+FFFD in their glyph ranges; nothing here changes
// the font's fallback. Characters above U+FFFF, which the toolkit's 16-bit glyph index cannot
// name, get the fallback glyph too. Glyphs of the second font are gathered and drawn as one
// batch with its texture before the next rectangle, so each row's glyphs still lie above its
// backgrounds and below the next row's.
//
// The cursor block is premultiplied: each channel becomes colour + (1 - alpha) x beneath. The
// renderer blends straight alpha (colour x alpha + (1 - alpha) x beneath), which cannot give
// that result with any colour of 255 or less, so the block is drawn between two draw-list
// callbacks: the first marks what follows as premultiplied for the renderer, the second
// restores the renderer's own blending. Elsewhere (headless tests and benchmarks) the block is
// merely recorded.

#include <imgui.h>

#include <vector>

#include "shell/host/draw_commands.hpp"
#include "term/view/geometry.hpp"
#include "term/view/painter.hpp"

namespace quill::shell {

class ImGuiPainter final : public term::Painter {
public:
    ImGuiPainter(ImDrawList& list, const ImFont& font, const ImFont* rest = nullptr);
    ~ImGuiPainter() override;
    ImGuiPainter(const ImGuiPainter&) = delete;
    ImGuiPainter& operator=(const ImGuiPainter&) = delete;

    void fill_rect(float x0, float y0, float x1, float y1, term::Rgba colour) override;
    void glyph(float x, float y, char32_t ch, term::Rgba colour) override;
    void mark(float x, float y, char32_t ch, term::Rgba colour) override;
    void fill_rect_premultiplied(float x0, float y0, float x1, float y1, term::Rgba colour) override;

    // Draws what is gathered and gives back the room reserved and not used; the list is then
    // free for other drawing.
    void finish();

private:
    struct Quad {
        ImVec2 min, max, uv_min, uv_max;
        ImU32 colour;
    };
    void draw_glyph(float x, float y, char32_t ch, term::Rgba colour, bool or_fallback);
    void reserve_quad();
    void give_back_reserved();
    void draw_rest();

    ImDrawList& list_;
    const ImFont& font_;
    const ImFont* rest_;
    int quads_left_ = 0;       // reserved in the list and not yet written
    std::vector<Quad> rest_quads_;  // glyphs of `rest_` not yet drawn
};

// The terminal cell of `font`: the width of "M" laid out alone, and `row_height`, the face's
// own line spacing (Fonts::terminal_row_height).
term::CellSize measure_cell(const ImFont& font, float row_height);

}  // namespace quill::shell
