/*
 * Thin wrappers over Dear ImGui's internals. They look up windows by name, restack or measure
 * them, and move the cursor in or overwrite with platform::wipe the single text-editing state that
 * all fields share. Every function reads the current global context, and the ones that ask about
 * the current window must run between Begin and End.
 */
#include "shell/host/toolkit_internal.hpp"

#include <imgui_internal.h>

#include <algorithm>

#include "platform/secret.hpp"

namespace quill::shell::toolkit {

namespace {

// Only a window that is found by name and is active this frame counts; for any other, the result
// is null.
ImGuiWindow* drawn(const char* name) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w != nullptr && w->Active ? w : nullptr;
}

// Wipes the whole capacity rather than just Size, since the bytes past the end can hold earlier
// text; a vector that was never allocated is skipped.
void wipe_vector(auto& v) {
    if (v.Data != nullptr) platform::wipe(v.Data, static_cast<std::size_t>(v.Capacity) * sizeof(*v.Data));
}

// Wipes from element `from` up to the capacity, with a negative `from` read as zero; for example,
// a capacity of 64 and `from` 10 wipe 54 elements.
void wipe_from(auto& v, int from) {
    from = std::max(0, from);
    if (v.Data != nullptr && v.Capacity > from) {
        platform::wipe(v.Data + from, static_cast<std::size_t>(v.Capacity - from) * sizeof(*v.Data));
    }
}

}  // namespace

bool current_window_hidden() { return ImGui::GetCurrentWindow()->Hidden; }

bool pointer_over_other_window() {
    const ImGuiWindow* hovered = GImGui->HoveredWindow;
    const ImGuiWindow* here = ImGui::GetCurrentWindow()->RootWindow;
    // Root windows are compared, so the current window's own children count as here; with no
    // hovered window, the result is false.
    return hovered != nullptr && hovered->RootWindow != here;
}

ImGuiID active_item() { return GImGui->ActiveId; }

void clear_active_item() { ImGui::ClearActiveID(); }

std::vector<const char*> shown_top_level_windows() {
    std::vector<const char*> names;
    for (const ImGuiWindow* w : GImGui->Windows) {
        // Child windows are left out by their parent pointer, and windows that are inactive or
        // hidden by their flags.
        if (!w->Active || w->Hidden || w->ParentWindow != nullptr) continue;
        names.push_back(w->Name);
    }
    return names;
}

std::optional<WindowBox> drawn_window(const char* name) {
    const ImGuiWindow* w = drawn(name);
    if (w == nullptr) return std::nullopt;
    return WindowBox{w->Pos, w->Size};
}

ImVec2 next_auto_fit_size(const char* name) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w != nullptr ? ImGui::CalcWindowNextAutoFitSize(w) : ImVec2(0, 0);
}

void send_to_back(const char* name) {
    if (ImGuiWindow* w = ImGui::FindWindowByName(name)) ImGui::BringWindowToDisplayBack(w);
}

void bring_to_front_if_drawn(const char* name) {
    if (ImGuiWindow* w = drawn(name)) ImGui::BringWindowToDisplayFront(w);
}

int utf8_char_bytes(const char* begin, const char* end) {
    unsigned int c = 0;
    // Never less than one, so a caller that steps through the text always moves forward.
    return std::max(1, ImTextCharFromUtf8(&c, begin, end));
}

ImGuiID key_under(const char* key, ImGuiID seed) { return ImHashStr(key, 0, seed); }

ImGuiID text_edit_owner() { return GImGui->InputTextState.ID; }

void put_edit_cursor_at_end(ImGuiID id) {
    // Does nothing unless the shared state belongs to `id`. The cursor and an empty selection go
    // to the end, and stb's remembered column for up and down moves is dropped.
    if (ImGuiInputTextState* state = ImGui::GetInputTextState(id)) {
        state->Stb.cursor = state->CurLenW;
        state->Stb.select_start = state->Stb.select_end = state->CurLenW;
        state->Stb.has_preferred_x = 0;
    }
}

void wipe_text_edit_state() {
    ImGuiInputTextState& s = GImGui->InputTextState;
    wipe_vector(s.TextW);
    wipe_vector(s.TextA);
    wipe_vector(s.InitialTextA);
    platform::wipe(&s.Stb, sizeof s.Stb);  // the undo record keeps deleted characters
    s.CurLenW = 0;
    s.CurLenA = 0;
    s.TextAIsValid = false;
    s.ID = 0;  // a later activation starts over from the field's buffer
    // Typed characters wait in the toolkit's queue until the end of their frame; what is left
    // behind the queue's end is stale.
    ImVector<ImWchar>& queue = ImGui::GetIO().InputQueueCharacters;
    // Only the bytes past Size are wiped, so the characters still waiting this frame reach their
    // field.
    if (queue.Data != nullptr && queue.Capacity > queue.Size) {
        platform::wipe(queue.Data + queue.Size,
                       static_cast<std::size_t>(queue.Capacity - queue.Size) * sizeof(ImWchar));
    }
}

void wipe_text_edit_state_past_text() {
    ImGuiInputTextState& s = GImGui->InputTextState;
    // Each buffer keeps its live text and its terminator; a TextA that is not valid is wiped
    // whole.
    wipe_from(s.TextW, s.CurLenW + 1);
    wipe_from(s.TextA, s.TextAIsValid ? s.CurLenA + 1 : 0);
    wipe_from(s.InitialTextA, s.InitialTextA.Size);
    auto& undo = s.Stb.undostate;
    // Wipes the entries of undo_char between the undo and redo points; clamping keeps that span
    // inside the array and never reversed.
    const int begin = std::clamp(undo.undo_char_point, 0, STB_TEXTEDIT_UNDOCHARCOUNT);
    const int end = std::clamp(undo.redo_char_point, begin, STB_TEXTEDIT_UNDOCHARCOUNT);
    platform::wipe(undo.undo_char + begin, static_cast<std::size_t>(end - begin) * sizeof(undo.undo_char[0]));
}

}  // namespace quill::shell::toolkit
