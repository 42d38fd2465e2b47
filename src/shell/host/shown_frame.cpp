/*
 * Decides which parts of the screen a new frame of draw data changes. Each draw list is compared
 * with a kept copy of what it drew last, and is fingerprinted again into a grid of 32-pixel tiles
 * only when it differs. The lists' grids are then mixed in list order and compared tile by tile
 * with the grid of the frame last shown, and the changed tiles are merged into few rectangles. A
 * new screen size or mapping, a call to forget(), or a list with a command only its owner can draw
 * gives the whole screen instead.
 */
#include "shell/host/shown_frame.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quill::shell {

namespace {

// One step of a hash that depends on the order of what it takes in.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    // The XOR and multiply make the result depend on everything mixed before, and the shift folds
    // high bits into the low ones, so the same values in another order give another hash.
    h = (h ^ v) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 31);
}

// The raw bytes of a value of at most eight bytes (such as two floats or a pointer), with the
// upper bytes zero, so floats are hashed by their bit patterns.
template <class T> std::uint64_t bits_of(const T& value) {
    static_assert(sizeof(T) <= sizeof(std::uint64_t));
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(T));
    return bits;
}

// Each corner is packed into one word with x in the high half; going through uint32_t keeps a
// negative coordinate from sign-extending over the other half.
std::uint64_t mix_area(std::uint64_t h, const PixelArea& a) {
    return mix(mix(h, (std::uint64_t(std::uint32_t(a.x0)) << 32) | std::uint32_t(a.y0)),
               (std::uint64_t(std::uint32_t(a.x1)) << 32) | std::uint32_t(a.y1));
}

// Mixes the position, the texture coordinates and the colour, in that order.
std::uint64_t mix_vertex(std::uint64_t h, const ImDrawVert& v) {
    return mix(mix(mix(h, bits_of(v.pos)), bits_of(v.uv)), v.col);
}

// Adds a drawing's fingerprint to each tile of `tiles` that `reach` touches.
class TileWriter {
public:
    TileWriter(std::vector<std::uint64_t>& tiles, int columns, int rows)
        : tiles_(tiles), columns_(columns), rows_(rows) {}

    // Tile ranges are inclusive while the area's right and bottom edges are exclusive, hence the
    // minus one. For example, a reach over x 40..100 and y 0..33 covers columns 1 to 3 and rows 0
    // to 1. Starts are clamped at zero and ends at the last column and row.
    void add(const PixelArea& reach, std::uint64_t print) {
        if (reach.empty()) return;
        const int c0 = std::max(reach.x0, 0) / ShownFrame::tile;
        const int r0 = std::max(reach.y0, 0) / ShownFrame::tile;
        const int c1 = std::min((reach.x1 - 1) / ShownFrame::tile, columns_ - 1);
        const int r1 = std::min((reach.y1 - 1) / ShownFrame::tile, rows_ - 1);
        for (int r = r0; r <= r1; ++r) {
            std::uint64_t* row = tiles_.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_);
            // Each tile takes in every drawing that reaches it in the order they come, so stacking
            // order is part of its fingerprint.
            for (int c = c0; c <= c1; ++c) row[c] = mix(row[c], print);
        }
    }

private:
    std::vector<std::uint64_t>& tiles_;
    int columns_, rows_;
};

// Equal counts and equal bytes; two empty buffers match without memcmp touching their data.
template <class T> bool same_items(const std::vector<T>& kept, const ImVector<T>& now) {
    return kept.size() == static_cast<std::size_t>(now.Size) &&
           (kept.empty() || std::memcmp(kept.data(), now.Data, kept.size() * sizeof(T)) == 0);
}

bool same_command(const ImDrawCmd& a, const ImDrawCmd& b) {
    // The program's callbacks only set render state, so the same one with the same data draws
    // the same.
    return a.ClipRect.x == b.ClipRect.x && a.ClipRect.y == b.ClipRect.y && a.ClipRect.z == b.ClipRect.z &&
           a.ClipRect.w == b.ClipRect.w && a.TextureId == b.TextureId && a.VtxOffset == b.VtxOffset &&
           a.IdxOffset == b.IdxOffset && a.ElemCount == b.ElemCount && a.UserCallback == b.UserCallback &&
           a.UserCallbackData == b.UserCallbackData;
}

}  // namespace

bool ShownFrame::KeptList::same_as(const ImDrawList& list) const {
    // The size checks come first; then vertices and indices must match byte for byte and each
    // command field by field.
    if (!same_items(vertices, list.VtxBuffer) || !same_items(indices, list.IdxBuffer) ||
        commands.size() != static_cast<std::size_t>(list.CmdBuffer.Size)) {
        return false;
    }
    for (std::size_t c = 0; c < commands.size(); ++c) {
        if (!same_command(commands[c], list.CmdBuffer[static_cast<int>(c)])) return false;
    }
    return true;
}

void ShownFrame::KeptList::keep(const ImDrawList& list) {
    vertices.assign(list.VtxBuffer.Data, list.VtxBuffer.Data + list.VtxBuffer.Size);
    indices.assign(list.IdxBuffer.Data, list.IdxBuffer.Data + list.IdxBuffer.Size);
    commands.assign(list.CmdBuffer.Data, list.CmdBuffer.Data + list.CmdBuffer.Size);
}

void ShownFrame::fingerprint(const ImDrawList& list, KeptList& kept) const {
    // Starts from zeroed tiles and a known list; any command passed to the second handler marks
    // the whole list unknown.
    kept.tiles.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), 0);
    kept.known = true;
    TileWriter tiles(kept.tiles, columns_, rows_);
    const PixelMapping& map = map_;
    for_each_command(
        list,
        [&](const ImDrawCmd& cmd, Blend blend) {
            // A command clipped to nothing adds no fingerprint.
            const PixelArea clip = map.clip_of(cmd, screen_);
            if (clip.empty()) return;
            // Texture, blend mode and clip seed every fingerprint of this command, so a change to
            // any of them reaches each tile it covers.
            const std::uint64_t seed =
                mix_area(mix(mix(0, bits_of(cmd.GetTexID())), static_cast<std::uint64_t>(blend)), clip);
            if (blend == Blend::premultiplied) {
                // One fingerprint over the command's whole reach, taken from that reach and its
                // first vertex, rather than one per triangle.
                const PixelArea reach = premultiplied_reach(map, list, cmd);
                tiles.add(reach.meet(clip), mix_vertex(mix_area(seed, reach), vertex_of(list, cmd, 0)));
                return;
            }
            // One fingerprint per triangle of three indices, over the tiles of its bounding area
            // inside the clip.
            for (unsigned i = 0; i + 3 <= cmd.ElemCount; i += 3) {
                const ImDrawVert& a = vertex_of(list, cmd, i);
                const ImDrawVert& b = vertex_of(list, cmd, i + 1);
                const ImDrawVert& c = vertex_of(list, cmd, i + 2);
                const PixelArea reach = triangle_reach(map, a.pos, b.pos, c.pos).meet(clip);
                tiles.add(reach, mix_vertex(mix_vertex(mix_vertex(seed, a), b), c));
            }
        },
        [&](const ImDrawCmd&) { kept.known = false; });
}

std::vector<PixelArea> ShownFrame::changed_areas() const {
    const PixelArea& screen = screen_;
    // Runs of changed tiles along each row, then runs of the same columns in rows below each
    // other made one.
    std::vector<PixelArea> areas;
    // `open` holds the areas that reach the row above; `still_open` gathers those that reach this
    // row, and the two swap after each row.
    std::vector<std::size_t> open, still_open;  // areas that end at the row above
    for (int r = 0; r < rows_; ++r) {
        still_open.clear();
        const std::size_t row = static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_);
        for (int c = 0; c < columns_;) {
            if (shown_[row + c] == next_[row + c]) {
                ++c;
                continue;
            }
            const int first = c;
            while (c < columns_ && shown_[row + c] != next_[row + c]) ++c;
            const PixelArea run{first * tile, r * tile, c * tile, (r + 1) * tile};
            // A run joins an area above only when its columns match exactly. Runs over columns 2–4
            // in rows 0 and 1 become one area, x 64..160 and y 0..64; a run over columns 2–5 below
            // them starts a new area.
            auto above = std::find_if(open.begin(), open.end(), [&](std::size_t i) {
                return areas[i].x0 == run.x0 && areas[i].x1 == run.x1;
            });
            if (above != open.end()) {
                areas[*above].y1 = run.y1;
                still_open.push_back(*above);
            } else {
                areas.push_back(run);
                still_open.push_back(areas.size() - 1);
            }
        }
        std::swap(open, still_open);
    }
    // Tiles in the last column and row can extend past the screen's edge.
    for (PixelArea& a : areas) a = a.meet(screen);
    long long changed = 0;
    PixelArea around;
    for (const PixelArea& a : areas) {
        changed += a.pixels();
        around = around.join(a);
    }
    // Past these, one rectangle costs less than many: every triangle is tried against each.
    if (changed * 4 >= screen.pixels() * 3) return {screen};
    if (areas.size() > max_areas) return {around};
    return areas;
}

std::vector<PixelArea> ShownFrame::changes(const ImDrawData& draw) {
    const PixelMapping map = PixelMapping::of(draw);
    const PixelArea screen = map.screen(draw);
    // An empty screen returns no areas and leaves every kept state as it was.
    if (screen.empty()) return {};
    // Only a valid earlier picture with the same size and mapping can be compared tile by tile.
    const bool same_screen = valid_ && screen == screen_ && map == map_;
    if (!same_screen) lists_.clear();  // every fingerprint was taken on another grid of tiles
    map_ = map;
    screen_ = screen;
    // Tile counts round up: a screen 1000 pixels wide has (1000 + 31) / 32 = 32 columns, the last
    // one partly off screen.
    columns_ = (screen.x1 + tile - 1) / tile;
    rows_ = (screen.y1 + tile - 1) / tile;
    bool any_changed = lists_.size() != static_cast<std::size_t>(draw.CmdListsCount);
    lists_.resize(static_cast<std::size_t>(draw.CmdListsCount));
    bool known = true;
    for (int l = 0; l < draw.CmdListsCount; ++l) {
        const ImDrawList& list = *draw.CmdLists[l];
        KeptList& kept = lists_[static_cast<std::size_t>(l)];
        // Empty tiles mark a new slot, or one cleared above; such slots and any list that differs
        // are fingerprinted and copied again.
        if (kept.tiles.empty() || !kept.same_as(list)) {
            fingerprint(list, kept);
            kept.keep(list);
            any_changed = true;
        }
        known = known && kept.known;
    }
    // Most frames after an input draw what is on screen already.
    if (same_screen && known && !any_changed) return {};
    // Lists are mixed in their draw order, so a list drawn above another in a new order changes
    // the tiles they share.
    next_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), 0);
    for (const KeptList& kept : lists_) {
        for (std::size_t t = 0; t < next_.size(); ++t) next_[t] = mix(next_[t], kept.tiles[t]);
    }
    // changed_areas compares shown_ with next_, so it must run before the swap.
    std::vector<PixelArea> areas = same_screen && known ? changed_areas() : std::vector<PixelArea>{screen};
    std::swap(shown_, next_);
    // A picture that holds unknown drawing cannot be compared next time, so the next frame is
    // drawn whole.
    valid_ = known;
    return areas;
}

}  // namespace quill::shell
