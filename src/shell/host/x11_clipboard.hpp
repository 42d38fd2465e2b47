#pragma once
// The text of the X11 CLIPBOARD selection, read straight from the X server. Owners hand a large
// selection over in parts (the INCR transfer: GTK and Tk above a few thousand bytes), which SDL's
// clipboard call does not follow, so a paste of it would bring nothing; this reader follows it.

#include <chrono>
#include <optional>
#include <string>

namespace quill::shell {

// The selection as UTF-8 text, from the display named by DISPLAY; nothing when there is no X
// display, no owner, the owner offers no text, or it stops answering for `patience`.
std::optional<std::string> x11_clipboard_text(std::chrono::milliseconds patience = std::chrono::seconds(2));

}  // namespace quill::shell
