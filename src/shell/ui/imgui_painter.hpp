#pragma once
// ImGuiPainter: the terminal view's Painter on a toolkit draw list, with the terminal font.
//
// It writes its quads straight into the draw list's buffers, reserving room for many at a
// time, since a full screen is thousands of them every frame. The buffers hold exactly what was
// drawn once the painter is finished (`finish`, or its destruction), so nothing else may draw
// into the same list while it lives.
//
// A character that the font has no glyph for is drawn as the font's fallback glyph. The toolkit
// picks U+FFFD for that when the font holds it (then '?', then ' '), so the faces must be added
// with U+FFFD in their glyph ranges; nothing here changes the font's fallback. Characters above
// U+FFFF, which the toolkit's 16-bit glyph index cannot name, get the fallback glyph too.
//
// The cursor block is premultiplied: each channel becomes colour + (1 - alpha) x beneath. The
// renderer blends straight alpha (colour x alpha + (1 - alpha) x beneath), which cannot give
// that result with any colour of 255 or less, so the block is drawn between two draw-list
// callbacks: the first switches the renderer's blending to (ONE, ONE_MINUS_SRC_ALPHA), the
// second restores the renderer's own state. With a renderer that runs no callbacks (headless
// tests and benchmarks) the block is merely recorded.

#include <imgui.h>

#include "term/view/geometry.hpp"
#include "term/view/painter.hpp"

namespace quill::shell {

class ImGuiPainter final : public term::Painter {
public:
    ImGuiPainter(ImDrawList& list, const ImFont& font);
    ~ImGuiPainter() override;
    ImGuiPainter(const ImGuiPainter&) = delete;
    ImGuiPainter& operator=(const ImGuiPainter&) = delete;

    void fill_rect(float x0, float y0, float x1, float y1, term::Rgba colour) override;
    void glyph(float x, float y, char32_t ch, term::Rgba colour) override;
    void fill_rect_premultiplied(float x0, float y0, float x1, float y1, term::Rgba colour) override;

    // Gives back the room reserved and not used; the list is then free for other drawing.
    void finish();

private:
    void reserve_quad();
    const ImFontGlyph* find_glyph(char32_t ch) const;

    ImDrawList& list_;
    const ImFont& font_;
    int quads_left_ = 0;  // reserved in the list and not yet written
};

// The blending change the cursor block is drawn with; a draw-list callback run by the renderer.
void premultiplied_blend_callback(const ImDrawList* list, const ImDrawCmd* cmd);

// The terminal cell of `font`: the width of "M" laid out alone, and the font's row height.
term::CellSize measure_cell(const ImFont& font);

}  // namespace quill::shell
