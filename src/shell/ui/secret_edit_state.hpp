#pragma once
// What the toolkit keeps of a masked field's text while and after it is edited. The toolkit keeps
// one text-editing state for all fields and does not record whether the field using it is masked:
// this remembers the masked field that used it last, and wipes the state once that field is no
// longer edited.

#include <imgui.h>

namespace quill::shell {

// The masked field `id` is being edited this frame.
void note_secret_edit(ImGuiID id);
// The masked field's edit starts over (its text changed from outside): wipes the state at once.
void restart_secret_edit();

// Wipes the toolkit's copies of a masked field's text (its edit buffers and undo record) unless
// that field is still being edited. Runs every frame; cheap when there is nothing to wipe.
void wipe_secret_edit_state();
// The same, also for a masked field that is being edited: it stops being edited first.
void forget_secret_edit_state();

}  // namespace quill::shell
