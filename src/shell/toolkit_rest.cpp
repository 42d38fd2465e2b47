#include "shell/toolkit_rest.hpp"

#include <imgui_internal.h>

#include <cfloat>

namespace quill::shell {

namespace {

bool focus_or_navigation_pending(const ImGuiContext& g) {
    return g.NavMoveSubmitted || g.NavMoveScoringItems || g.NavInitRequest || g.NavNextActivateId != 0;
}

// The platform layer passes a button press on for one frame even when the release came with it,
// so the toolkit sees the release, and reports the click, a frame after the events: what the
// click changes is drawn in the frame after that.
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

bool window_pending(const ImGuiWindow& w) {
    return w.HiddenFramesCanSkipItems > 0 || w.HiddenFramesCannotSkipItems > 0 || w.AutoFitFramesX > 0 ||
           w.AutoFitFramesY > 0 || w.ScrollTarget.x < FLT_MAX || w.ScrollTarget.y < FLT_MAX;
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

bool ToolkitRest::focus_moving() { return GImGui != nullptr && focus_or_navigation_pending(*GImGui); }

bool ToolkitRest::window_hidden_to_measure() {
    for (const ImGuiWindow* w : GImGui->Windows) {
        if (w->Active && w->Hidden && w->HiddenFramesCannotSkipItems > 0) return true;
    }
    return false;
}

}  // namespace quill::shell
