#pragma once
// Small drawing helpers shared by the window's screens: colours, spaces, fonts, centred text,
// the spinner, and reading keys from the frame's input.

#include <imgui.h>

#include <string_view>

#include "config/color.hpp"
#include "shell/ui/floating.hpp"
#include "term/input/frame_input.hpp"

namespace quill::shell {

class WindowContext;

inline ImVec4 to_imvec4(config::Color c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }
inline ImVec4 rgb(int r, int g, int b, int a = 255) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }

// Moves the layout down by `height` on top of the usual gap between items.
void add_space(float height);

// The font for the items drawn while it lives; a null font keeps the toolkit's default.
class FontScope {
public:
    explicit FontScope(ImFont* font) { ImGui::PushFont(font); }
    ~FontScope() { ImGui::PopFont(); }
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;
};

// Puts the next item of `width` in the middle of the current line's available width.
void centre_next(float width);

// Text in `colour`, every line centred, lines longer than the available width wrapped at
// spaces.
void centred_text(std::string_view text, const ImVec4& colour);

// A turning arc `size` points high, centred; it keeps asking for frames while shown.
void spinner(WindowContext& window, float size);

// The label's width as a button.
float button_width(std::string_view label);

}  // namespace quill::shell
