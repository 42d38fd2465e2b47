#pragma once
// The one home of what the shell reads or changes inside Dear ImGui past its public interface
// (the toolkit's internal header is included by the implementation alone). Each function names
// the one thing it does, so that an update of the toolkit is checked in one file. The toolkit's
// rest detection (toolkit_rest.cpp) reads so many internal fields that it keeps its own include.

#include <imgui.h>

#include <optional>
#include <vector>

namespace quill::shell::toolkit {

// The current window (between Begin and End).
// Whether it is left out of this frame (the toolkit hides a window while it measures itself).
bool current_window_hidden();
// Whether the pointer is over a window other than the current one (or one of its children).
bool pointer_over_other_window();

// The item that takes the keys (0: none), and ending its edit.
ImGuiID active_item();
void clear_active_item();

// The top-level windows shown this frame, in the toolkit's order, by name.
std::vector<const char*> shown_top_level_windows();

// A named window drawn this frame: its place and size; none when it is not drawn.
struct WindowBox {
    ImVec2 pos;
    ImVec2 size;
};
std::optional<WindowBox> drawn_window(const char* name);
// The size the toolkit gives the named auto-sized window when it is drawn now, from its content
// of the frame before; zero before its first frame.
ImVec2 next_auto_fit_size(const char* name);
// Stacking: the named window is drawn below all others / above all others (when it is drawn).
void send_to_back(const char* name);
void bring_to_front_if_drawn(const char* name);

// The bytes of the UTF-8 character at `begin` (at least 1 for a byte that starts none).
int utf8_char_bytes(const char* begin, const char* end);

// A storage key of its own for `key` under the item `seed`.
ImGuiID key_under(const char* key, ImGuiID seed);

// The one text-editing state the toolkit keeps for all fields.
// The item that used it last (0: none, or wiped).
ImGuiID text_edit_owner();
// Puts the cursor of the field `id` after its last character, when that field is being edited.
void put_edit_cursor_at_end(ImGuiID id);
// Wipes its buffers and undo record, and the stale bytes past the end of the typed-character
// queue; a later activation starts over from the field's own buffer.
void wipe_text_edit_state();
// Wipes only what lies past the text of the field that now uses it, and the undone characters
// its undo record keeps: what is left there of a field that used it before.
void wipe_text_edit_state_past_text();

}  // namespace quill::shell::toolkit
