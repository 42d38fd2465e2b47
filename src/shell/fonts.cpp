#include "shell/fonts.hpp"

#include <imgui.h>

namespace quill::shell {

Fonts Fonts::install(float) {
    Fonts fonts;
    fonts.terminal_ = ImGui::GetIO().Fonts->AddFontDefault();
    return fonts;
}
ImFont* Fonts::ui(float) const { return terminal_; }
ImFont* Fonts::mono(float) const { return terminal_; }

}  // namespace quill::shell
