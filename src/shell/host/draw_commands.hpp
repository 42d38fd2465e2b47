#pragma once
// Reading the toolkit's draw lists the way the window draws them: which commands draw, with
// which blending, and which pixels each triangle can reach. The renderer draws by these rules
// and the shown frame compares frames by them, so the two agree on what a command puts where.

#include <imgui.h>

#include <algorithm>
#include <utility>

namespace quill::shell {

// A rectangle of the window's pixels: columns x0 to x1 and rows y0 to y1, the far edges
// excluded.
struct PixelArea {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    bool empty() const { return x1 <= x0 || y1 <= y0; }
    long long pixels() const { return empty() ? 0 : static_cast<long long>(x1 - x0) * (y1 - y0); }
    PixelArea meet(const PixelArea& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
    PixelArea join(const PixelArea& o) const {
        if (empty()) return o;
        if (o.empty()) return *this;
        return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
    bool overlaps(const PixelArea& o) const { return !meet(o).empty(); }
    bool operator==(const PixelArea&) const = default;
};

// Where the draw data's points lie in the window's pixels.
struct PixelMapping {
    ImVec2 origin;  // the point at the window's top-left pixel
    ImVec2 scale;   // pixels per point

    static PixelMapping of(const ImDrawData& draw) { return {draw.DisplayPos, draw.FramebufferScale}; }
    ImVec2 pixel(ImVec2 p) const { return ImVec2((p.x - origin.x) * scale.x, (p.y - origin.y) * scale.y); }
    ImVec2 point(ImVec2 pixel) const { return ImVec2(pixel.x / scale.x + origin.x, pixel.y / scale.y + origin.y); }
    // The whole pixels a rectangle given in points touches.
    PixelArea covering(ImVec2 min, ImVec2 max) const {
        const ImVec2 a = pixel(min), b = pixel(max);
        return {floor_of(a.x), floor_of(a.y), ceil_of(b.x), ceil_of(b.y)};
    }
    // The window's pixels.
    PixelArea screen(const ImDrawData& draw) const;
    // The pixels `cmd` may draw on: its clip rectangle, within `within`.
    PixelArea clip_of(const ImDrawCmd& cmd, const PixelArea& within) const {
        return covering(ImVec2(cmd.ClipRect.x, cmd.ClipRect.y), ImVec2(cmd.ClipRect.z, cmd.ClipRect.w)).meet(within);
    }
    bool operator==(const PixelMapping& o) const {
        return origin.x == o.origin.x && origin.y == o.origin.y && scale.x == o.scale.x && scale.y == o.scale.y;
    }

    // Whole pixels without the library's rounding calls: these run for every triangle of every
    // frame. Far-off points are held to a range an int holds.
    static int floor_of(float v) {
        const int i = static_cast<int>(std::clamp(v, -1e9f, 1e9f));
        return i - (static_cast<float>(i) > v ? 1 : 0);
    }
    static int ceil_of(float v) {
        const int i = static_cast<int>(std::clamp(v, -1e9f, 1e9f));
        return i + (static_cast<float>(i) < v ? 1 : 0);
    }
};

// How a drawing command blends: as the toolkit means it (straight alpha), or as one rectangle of
// a premultiplied colour over what lies beneath (the terminal's cursor block).
enum class Blend { straight, premultiplied };

// The draw-list callbacks that only mark how the commands after them blend: the first makes
// them premultiplied, the toolkit's own reset (`ImDrawCallback_ResetRenderState`) straight again.
void premultiplied_blend_callback(const ImDrawList*, const ImDrawCmd*);

// The `i`th vertex that `cmd` draws.
inline const ImDrawVert& vertex_of(const ImDrawList& list, const ImDrawCmd& cmd, unsigned i) {
    const ImDrawIdx index = list.IdxBuffer[static_cast<int>(cmd.IdxOffset + i)];
    return list.VtxBuffer[static_cast<int>(cmd.VtxOffset + index)];
}

// The pixels a triangle of these corners can colour: those it covers and a pixel's margin
// around them, as a rasteriser rounds its edges.
inline PixelArea triangle_reach(const PixelMapping& map, ImVec2 a, ImVec2 b, ImVec2 c) {
    const ImVec2 min(std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}));
    const ImVec2 max(std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}));
    const PixelArea r = map.covering(min, max);
    return {r.x0 - 1, r.y0 - 1, r.x1 + 1, r.y1 + 1};
}

// The rectangle, in points, that a premultiplied command fills: the one around all its vertices.
std::pair<ImVec2, ImVec2> premultiplied_rect(const ImDrawList& list, const ImDrawCmd& cmd);

// The pixels a premultiplied command fills.
PixelArea premultiplied_reach(const PixelMapping& map, const ImDrawList& list, const ImDrawCmd& cmd);

// For each command of `list` in order: `draw(cmd, blend)` for one that draws triangles, and
// `other(cmd)` for a callback that is none of the marks above, which only its owner knows.
template <class Draw, class Other> void for_each_command(const ImDrawList& list, Draw&& draw, Other&& other) {
    Blend blend = Blend::straight;
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        if (cmd.UserCallback == premultiplied_blend_callback) {
            blend = Blend::premultiplied;
        } else if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
            blend = Blend::straight;
        } else if (cmd.UserCallback != nullptr) {
            other(cmd);
        } else if (cmd.ElemCount > 0) {
            draw(cmd, blend);
        }
    }
}

// The triangles of a straight command in the groups that SDL's software renderer draws alike
// whatever is drawn around them: a run of triangles each sharing a corner with the one before
// (a quad, as the toolkit writes every rectangle and glyph; a fan; a stroked path). SDL takes two
// triangles in a row that share two corners and span an upright rectangle as that rectangle,
// so a group drawn alone must hold every triangle that could pair with one of its own; two
// triangles that share no corner never pair. Calls `group(first_element, element_count)`.
template <class Group> void for_each_triangle_group(const ImDrawList& list, const ImDrawCmd& cmd, Group&& group) {
    const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
    const unsigned n = cmd.ElemCount - cmd.ElemCount % 3;
    auto shares_corner = [idx](unsigned a, unsigned b) {
        for (unsigned i = a; i < a + 3; ++i) {
            if (idx[i] == idx[b] || idx[i] == idx[b + 1] || idx[i] == idx[b + 2]) return true;
        }
        return false;
    };
    unsigned first = 0;
    for (unsigned t = 3; t <= n; t += 3) {
        if (t == n || !shares_corner(t - 3, t)) {
            group(first, t - first);
            first = t;
        }
    }
}

}  // namespace quill::shell
