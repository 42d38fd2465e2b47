#include "shell/host/toolkit_rest.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

namespace quill::shell {

namespace {

bool focus_or_navigation_pending(const ImGuiContext& g) {
    return g.NavMoveSubmitted || g.NavMoveScoringItems || g.NavInitRequest || g.NavNextActivateId != 0;
}

// A press and its release reach the toolkit in frames of their own, and the toolkit reports the
// click in the frame of the release: what the click changes is drawn in the frame after that.
bool buttons_or_keys_changed(const ImGuiIO& io) {
    for (int b = 0; b < IM_ARRAYSIZE(io.MouseDown); ++b) {
        if (io.MouseClicked[b] || io.MouseReleased[b]) return true;
    }
    for (int k = 0; k < IM_ARRAYSIZE(io.KeysDown); ++k) {
        const bool pressed = io.KeysDownDuration[k] == 0.0f;
        const bool released = !io.KeysDown[k] && io.KeysDownDurationPrev[k] >= 0.0f;
        if (pressed || released) return true;
    }
    return false;
}

// The backdrop of a modal fades in (and out) over several frames.
bool dimming_changes(const ImGuiContext& g) { return g.DimBgRatio > 0.0f && g.DimBgRatio < 1.0f; }

// The content a window was given this frame, measured as the toolkit measures it when it sizes
// the window on its next Begin: a size set for the content wins, else the extent of the items.
ImVec2 content_given(const ImGuiWindow& w) {
    const auto axis = [](float set, float items_end, float ideal_end, float start) {
        return set != 0.0f ? set : IM_FLOOR(std::max(items_end, ideal_end) - start);
    };
    return ImVec2(axis(w.ContentSizeExplicit.x, w.DC.CursorMaxPos.x, w.DC.IdealMaxPos.x, w.DC.CursorStartPos.x),
                  axis(w.ContentSizeExplicit.y, w.DC.CursorMaxPos.y, w.DC.IdealMaxPos.y, w.DC.CursorStartPos.y));
}

// A window that sizes itself to its content takes its size from the content of the frame
// before: when this frame gave it other content (a line more, a wider text), it was drawn at the
// old size, and the next frame draws it at the new one.
bool outgrown(const ImGuiWindow& w) {
    if ((w.Flags & ImGuiWindowFlags_AlwaysAutoResize) == 0 || w.Collapsed || w.SkipItems) return false;
    const ImVec2 given = content_given(w);
    return given.x != w.ContentSizeIdeal.x || given.y != w.ContentSizeIdeal.y;
}

bool window_pending(const ImGuiWindow& w) {
    return w.HiddenFramesCanSkipItems > 0 || w.HiddenFramesCannotSkipItems > 0 || w.AutoFitFramesX > 0 ||
           w.AutoFitFramesY > 0 || w.ScrollTarget.x < FLT_MAX || w.ScrollTarget.y < FLT_MAX || outgrown(w);
}

}  // namespace

bool ToolkitRest::settling() {
    const ImGuiContext& g = *GImGui;
    bool pending = focus_or_navigation_pending(g) || dimming_changes(g) || buttons_or_keys_changed(g.IO);
    std::vector<Placed> placed;
    placed.reserve(placed_.size());
    for (const ImGuiWindow* w : g.Windows) {
        if (!w->Active) continue;
        pending = pending || window_pending(*w);
        placed.push_back({w->ID, w->Pos.x, w->Pos.y, w->Size.x, w->Size.y});
    }
    // A window that came, went, moved or changed its size lays out what it holds anew.
    pending = pending || placed != placed_;
    placed_ = std::move(placed);
    return pending;
}

bool ToolkitRest::window_outgrown() {
    for (const ImGuiWindow* w : GImGui->Windows) {
        if (w->Active && outgrown(*w)) return true;
    }
    return false;
}

bool ToolkitRest::focus_moving() { return GImGui != nullptr && focus_or_navigation_pending(*GImGui); }

bool ToolkitRest::window_hidden_to_measure() {
    for (const ImGuiWindow* w : GImGui->Windows) {
        if (w->Active && w->Hidden && w->HiddenFramesCannotSkipItems > 0) return true;
    }
    return false;
}

}  // namespace quill::shell
