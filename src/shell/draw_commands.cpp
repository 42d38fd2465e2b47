/*
 * Maps draw-list geometry from points to whole window pixels. Rectangles are rounded outward, and
 * the window's size is rounded to the nearest pixel. A triangle's reach, and a premultiplied
 * command's reach, is the box its vertices cover, widened by one pixel on each side.
 */
#include "shell/draw_commands.hpp"

#include <cfloat>
#include <cmath>

namespace quill::shell {

void premultiplied_blend_callback(const ImDrawList*, const ImDrawCmd*) {}

PixelArea PixelMapping::covering(ImVec2 min, ImVec2 max) const {
    const ImVec2 a = pixel(min), b = pixel(max);
    return {static_cast<int>(std::floor(a.x)), static_cast<int>(std::floor(a.y)), static_cast<int>(std::ceil(b.x)),
            static_cast<int>(std::ceil(b.y))};
}

PixelArea PixelMapping::screen(const ImDrawData& draw) const {
    // Rounds to the nearest pixel, not outward: 640 points at scale 1.5 give 960 columns.
    const ImVec2 size(draw.DisplaySize.x * scale.x, draw.DisplaySize.y * scale.y);
    return {0, 0, static_cast<int>(std::lround(size.x)), static_cast<int>(std::lround(size.y))};
}

PixelArea triangle_reach(const PixelMapping& map, ImVec2 a, ImVec2 b, ImVec2 c) {
    const ImVec2 min(std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}));
    const ImVec2 max(std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}));
    PixelArea r = map.covering(min, max);
    // One pixel of margin each way for the rasteriser's rounded edges: columns 2 to 7 reach 1 to
    // 8.
    return {r.x0 - 1, r.y0 - 1, r.x1 + 1, r.y1 + 1};
}

PixelArea premultiplied_reach(const PixelMapping& map, const ImDrawList& list, const ImDrawCmd& cmd) {
    // Starts as an inverted box, so the first vertex sets both corners.
    ImVec2 min(FLT_MAX, FLT_MAX), max(-FLT_MAX, -FLT_MAX);
    for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        const ImVec2 p = vertex_of(list, cmd, i).pos;
        min = ImVec2(std::min(min.x, p.x), std::min(min.y, p.y));
        max = ImVec2(std::max(max.x, p.x), std::max(max.y, p.y));
    }
    const PixelArea r = map.covering(min, max);
    return {r.x0 - 1, r.y0 - 1, r.x1 + 1, r.y1 + 1};
}

}  // namespace quill::shell
