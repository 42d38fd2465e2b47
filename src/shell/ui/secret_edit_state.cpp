#include "shell/ui/secret_edit_state.hpp"

#include "shell/host/toolkit_internal.hpp"

namespace quill::shell {

namespace {

// The id of the masked field that used the toolkit's text-editing state last (0: none).
ImGuiID masked_edit_id = 0;

}  // namespace

void note_secret_edit(ImGuiID id) { masked_edit_id = id; }

void restart_secret_edit() {
    toolkit::wipe_text_edit_state();
    masked_edit_id = 0;
}

void wipe_secret_edit_state() {
    if (masked_edit_id == 0 || toolkit::active_item() == masked_edit_id) return;
    const ImGuiID owner = toolkit::text_edit_owner();
    if (owner == masked_edit_id || owner == 0) {
        toolkit::wipe_text_edit_state();
    } else {
        // Another field took the state over (it activated in the frame the masked one ended):
        // only what lies past that field's own text is left of the masked one.
        toolkit::wipe_text_edit_state_past_text();
    }
    masked_edit_id = 0;
}

void forget_secret_edit_state() {
    if (masked_edit_id == 0) return;
    if (toolkit::active_item() == masked_edit_id) toolkit::clear_active_item();
    wipe_secret_edit_state();
}

}  // namespace quill::shell
