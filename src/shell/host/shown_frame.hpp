#pragma once
// ShownFrame: what the window's picture shows, as a fingerprint of each tile of the screen, so
// that a new frame is drawn and sent to the display only where it differs. A terminal changes a
// few cells at a time, and a window that covers a large screen would otherwise redraw and send
// millions of pixels for each key.
//
// A tile's fingerprint is taken over every triangle (or premultiplied rectangle) that can reach
// one of its pixels, in drawing order, with its corners, colours, texture coordinates, texture,
// clip rectangle and blending. What a pixel shows depends on nothing else, so two frames whose
// fingerprints of a tile agree draw that tile alike (up to a 64-bit hash's chance of a
// collision), and a tile where anything was added, taken away, moved, recoloured or stacked
// in another order differs.
//
// Each draw list keeps its own fingerprints, and a copy of what it drew: a list that draws the
// same as last frame (the terminal under a card whose spinner turns) is compared, not taken in
// anew.

#include <imgui.h>

#include <cstdint>
#include <vector>

#include "shell/host/draw_commands.hpp"

namespace quill::shell {

class ShownFrame {
public:
    // The edge of a tile in pixels: a few terminal cells, and few enough tiles that even a
    // 4K screen's fingerprints are compared in microseconds.
    static constexpr int tile = 32;
    // More separate rectangles than this are drawn as the one rectangle around them.
    static constexpr std::size_t max_areas = 16;

    // The areas of the screen where `draw` changes the picture on it, as few rectangles in
    // reading order; `draw` is what the screen shows from here on. None: the same picture.
    // The whole screen when nothing is known of what it shows.
    std::vector<PixelArea> changes(const ImDrawData& draw);
    // The screen no longer shows what was drawn (exposed, resized, shown again, a lost
    // surface): the next frame is drawn whole.
    void forget() { valid_ = false; }

private:
    // One draw list as last seen, with the fingerprints of its own drawing.
    struct KeptList {
        std::vector<ImDrawVert> vertices;
        std::vector<ImDrawIdx> indices;
        std::vector<ImDrawCmd> commands;
        std::vector<std::uint64_t> tiles;
        bool known = true;  // false: it draws in a way only its owner knows
        bool same_as(const ImDrawList& list) const;
        void keep(const ImDrawList& list);
    };
    // The fingerprints of one list's drawing into `kept.tiles`.
    void fingerprint(const ImDrawList& list, KeptList& kept) const;
    // The changed tiles as rectangles of pixels inside the screen.
    std::vector<PixelArea> changed_areas() const;

    bool valid_ = false;
    PixelMapping map_{};
    PixelArea screen_;
    int columns_ = 0, rows_ = 0;
    std::vector<KeptList> lists_;
    std::vector<std::uint64_t> shown_, next_;  // the fingerprints of every list together
};

}  // namespace quill::shell
