/*
 * Defines the pieces of draw-list reading that are not inline: the window's pixel size, the
 * premultiplied blend mark, and the box a premultiplied command fills, widened by one pixel on
 * each side.
 */
#include "shell/host/draw_commands.hpp"

#include <cfloat>
#include <cmath>

namespace quill::shell {

// for_each_command compares commands to this callback by address; its body does nothing.
void premultiplied_blend_callback(const ImDrawList*, const ImDrawCmd*) {}

PixelArea PixelMapping::screen(const ImDrawData& draw) const {
    const ImVec2 size(draw.DisplaySize.x * scale.x, draw.DisplaySize.y * scale.y);
    return {0, 0, static_cast<int>(std::lround(size.x)), static_cast<int>(std::lround(size.y))};
}

std::pair<ImVec2, ImVec2> premultiplied_rect(const ImDrawList& list, const ImDrawCmd& cmd) {
    // Starts as an inverted box, so the first vertex sets both corners.
    ImVec2 min(FLT_MAX, FLT_MAX), max(-FLT_MAX, -FLT_MAX);
    for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        const ImVec2 p = vertex_of(list, cmd, i).pos;
        min = ImVec2(std::min(min.x, p.x), std::min(min.y, p.y));
        max = ImVec2(std::max(max.x, p.x), std::max(max.y, p.y));
    }
    return {min, max};
}

PixelArea premultiplied_reach(const PixelMapping& map, const ImDrawList& list, const ImDrawCmd& cmd) {
    const auto [min, max] = premultiplied_rect(list, cmd);
    const PixelArea r = map.covering(min, max);
    // Uses the same one-pixel margin as triangle_reach.
    return {r.x0 - 1, r.y0 - 1, r.x1 + 1, r.y1 + 1};
}

}  // namespace quill::shell
