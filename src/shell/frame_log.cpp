#include "shell/frame_log.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quill::shell {

void log_shown_frame_for_tests() {
    static const char* const path = std::getenv("QUILL_TEST_FRAME_LOG");
    if (path == nullptr || *path == '\0') return;
    std::string line = "frame";
    for (const ImGuiWindow* w : GImGui->Windows) {
        if (!w->Active || w->Hidden || w->ParentWindow != nullptr) continue;
        line += ' ';
        line += w->Name;
    }
    line += '\n';
    // One write of a whole line, so a reader never sees half of one.
    if (std::FILE* f = std::fopen(path, "ab")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
}

}  // namespace quill::shell
