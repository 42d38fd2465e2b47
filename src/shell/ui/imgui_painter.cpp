#include "shell/ui/imgui_painter.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace quill::shell {

namespace {

// Quads reserved at a time: enough that a full screen needs few reservations, few enough that
// a mostly blank screen gives little back.
constexpr int reserve_chunk = 256;

ImU32 pack(term::Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

}  // namespace

ImGuiPainter::ImGuiPainter(ImDrawList& list, const ImFont& font, const ImFont* rest)
    : list_(list), font_(font), rest_(rest) {}

ImGuiPainter::~ImGuiPainter() { finish(); }

void ImGuiPainter::finish() {
    give_back_reserved();
    draw_rest();
}

void ImGuiPainter::give_back_reserved() {
    if (quads_left_ > 0) list_.PrimUnreserve(6 * quads_left_, 4 * quads_left_);
    quads_left_ = 0;
}

void ImGuiPainter::draw_rest() {
    if (rest_quads_.empty()) return;
    give_back_reserved();
    list_.PushTextureID(rest_->ContainerAtlas->TexID);
    // Reserved a chunk at a time, as the main font's quads are: the list moves on to a new
    // vertex range only between reservations, and one range holds at most 16,384 quads.
    for (std::size_t at = 0; at < rest_quads_.size(); at += reserve_chunk) {
        const int n = static_cast<int>(std::min<std::size_t>(reserve_chunk, rest_quads_.size() - at));
        list_.PrimReserve(6 * n, 4 * n);
        for (int i = 0; i < n; ++i) {
            const Quad& q = rest_quads_[at + static_cast<std::size_t>(i)];
            list_.PrimRectUV(q.min, q.max, q.uv_min, q.uv_max, q.colour);
        }
    }
    list_.PopTextureID();
    rest_quads_.clear();
}

void ImGuiPainter::reserve_quad() {
    if (quads_left_ == 0) {
        list_.PrimReserve(6 * reserve_chunk, 4 * reserve_chunk);
        quads_left_ = reserve_chunk;
    }
    --quads_left_;
}

void ImGuiPainter::fill_rect(float x0, float y0, float x1, float y1, term::Rgba colour) {
    draw_rest();
    reserve_quad();
    list_.PrimRect(ImVec2(x0, y0), ImVec2(x1, y1), pack(colour));
}

void ImGuiPainter::glyph(float x, float y, char32_t ch, term::Rgba colour) { draw_glyph(x, y, ch, colour, true); }

void ImGuiPainter::mark(float x, float y, char32_t ch, term::Rgba colour) { draw_glyph(x, y, ch, colour, false); }

void ImGuiPainter::draw_glyph(float x, float y, char32_t ch, term::Rgba colour, bool or_fallback) {
    const ImFontGlyph* g = nullptr;
    bool from_rest = false;
    if (ch <= IM_UNICODE_CODEPOINT_MAX) {
        g = font_.FindGlyphNoFallback(static_cast<ImWchar>(ch));
        if (g == nullptr && rest_ != nullptr) {
            g = rest_->FindGlyphNoFallback(static_cast<ImWchar>(ch));
            from_rest = g != nullptr;
        }
    }
    if (g == nullptr && or_fallback) g = font_.FallbackGlyph;
    if (g == nullptr || g->Visible == 0) return;
    // A mark without an advance of its own hangs left of where it is drawn, over the character
    // before it: drawn from the next cell, it lands on its own.
    // The glyphs measure in the atlas's pixels, the cells in points.
    const float to_points = font_.Scale;
    if (!or_fallback && g->AdvanceX == 0) {
        if (const ImFontGlyph* m = font_.FindGlyphNoFallback(static_cast<ImWchar>('M'))) x += m->AdvanceX * to_points;
    }
    ImU32 col = pack(colour);
    if (g->Colored != 0) col |= ~IM_COL32_A_MASK;  // a colour glyph keeps its own colours
    // Snapped to whole pixels as the toolkit places its own text.
    const float px = std::floor(x / to_points) * to_points;
    const float py = std::floor(y / to_points) * to_points;
    const ImVec2 min(px + g->X0 * to_points, py + g->Y0 * to_points);
    const ImVec2 max(px + g->X1 * to_points, py + g->Y1 * to_points);
    if (from_rest) {
        rest_quads_.push_back({min, max, ImVec2(g->U0, g->V0), ImVec2(g->U1, g->V1), col});
        return;
    }
    reserve_quad();
    list_.PrimRectUV(min, max, ImVec2(g->U0, g->V0), ImVec2(g->U1, g->V1), col);
}

void ImGuiPainter::fill_rect_premultiplied(float x0, float y0, float x1, float y1, term::Rgba colour) {
    // Callbacks start new draw commands: the reservation must end in the current one first.
    finish();
    list_.AddCallback(premultiplied_blend_callback, nullptr);
    list_.AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), pack(colour));
    list_.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

term::CellSize measure_cell(const ImFont& font, float row_height) {
    const ImVec2 size = font.CalcTextSizeA(font.FontSize * font.Scale, FLT_MAX, 0.0f, "M");
    return {size.x, row_height};
}

}  // namespace quill::shell
