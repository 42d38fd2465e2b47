/*
 * Keeps a copy of the last shown toolkit draw data so that an identical new frame can be
 * recognised. remember copies the display position, size and scale and, for each draw list, its
 * vertex and index bytes and its commands' fields. same_as checks a new frame against that copy
 * field by field. forget makes every later comparison fail until remember runs again.
 */
#include "shell/shown_frame.hpp"

#include <cstring>

namespace quill::shell {

namespace {

bool same(ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }

template <class T> bool same_items(const std::vector<T>& kept, const ImVector<T>& now) {
    // Sizes are compared first; two empty buffers match without calling memcmp, whose pointers
    // must not be null even for zero bytes.
    return kept.size() == static_cast<std::size_t>(now.Size) &&
           (kept.empty() || std::memcmp(kept.data(), now.Data, kept.size() * sizeof(T)) == 0);
}

template <class T> void copy_items(std::vector<T>& kept, const ImVector<T>& now) {
    kept.assign(now.Data, now.Data + now.Size);
}

}  // namespace

bool ShownFrame::Command::operator==(const Command& o) const {
    return clip.x == o.clip.x && clip.y == o.clip.y && clip.z == o.clip.z && clip.w == o.clip.w &&
           texture == o.texture && vertex_offset == o.vertex_offset && index_offset == o.index_offset &&
           elements == o.elements && callback == o.callback && callback_data == o.callback_data;
}

ShownFrame::Command ShownFrame::command_of(const ImDrawCmd& cmd) {
    return {cmd.ClipRect,  cmd.TextureId,    cmd.VtxOffset,       cmd.IdxOffset,
            cmd.ElemCount, cmd.UserCallback, cmd.UserCallbackData};
}

bool ShownFrame::same_as(const ImDrawData& draw) const {
    // A copy that was never made or was forgotten fails here, as do a changed geometry or scale
    // and a different number of lists.
    if (!valid_ || !same(draw.DisplayPos, display_pos_) || !same(draw.DisplaySize, display_size_) ||
        !same(draw.FramebufferScale, scale_) || static_cast<std::size_t>(draw.CmdListsCount) != lists_.size()) {
        return false;
    }
    for (int i = 0; i < draw.CmdListsCount; ++i) {
        const ImDrawList& now = *draw.CmdLists[i];
        const List& kept = lists_[static_cast<std::size_t>(i)];
        if (!same_items(kept.vertices, now.VtxBuffer) || !same_items(kept.indices, now.IdxBuffer) ||
            kept.commands.size() != static_cast<std::size_t>(now.CmdBuffer.Size)) {
            return false;
        }
        // Commands are compared only once the buffers match, so equal offsets also refer to the
        // same vertex and index bytes.
        for (int c = 0; c < now.CmdBuffer.Size; ++c) {
            if (!(command_of(now.CmdBuffer[c]) == kept.commands[static_cast<std::size_t>(c)])) return false;
        }
    }
    return true;
}

void ShownFrame::remember(const ImDrawData& draw) {
    valid_ = true;
    display_pos_ = draw.DisplayPos;
    display_size_ = draw.DisplaySize;
    scale_ = draw.FramebufferScale;
    // Keeping existing List entries lets their vectors reuse their capacity; each one is
    // overwritten below.
    lists_.resize(static_cast<std::size_t>(draw.CmdListsCount));
    for (int i = 0; i < draw.CmdListsCount; ++i) {
        const ImDrawList& now = *draw.CmdLists[i];
        List& kept = lists_[static_cast<std::size_t>(i)];
        copy_items(kept.vertices, now.VtxBuffer);
        copy_items(kept.indices, now.IdxBuffer);
        // Cleared before refilling, because this list's command count may differ from the
        // remembered one's.
        kept.commands.clear();
        for (const ImDrawCmd& cmd : now.CmdBuffer) kept.commands.push_back(command_of(cmd));
    }
}

// Only the flag changes; the kept buffers stay allocated for the next remember.
void ShownFrame::forget() { valid_ = false; }

}  // namespace quill::shell
