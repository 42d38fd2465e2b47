#pragma once
// ShownFrame: a copy of the draw data that is on screen, so a frame that would draw exactly the
// same picture is neither rendered nor put on screen. Drawing the picture is most of a frame's
// cost, and the frames the toolkit needs to settle after an input mostly change nothing.

#include <imgui.h>

#include <vector>

namespace quill::shell {

class ShownFrame {
public:
    // Whether `draw` would put the picture on screen that is there.
    bool same_as(const ImDrawData& draw) const;
    // `draw` is what the screen now shows.
    void remember(const ImDrawData& draw);
    // The screen no longer shows what was drawn (exposed, resized, shown again, a lost
    // context): the next frame is rendered whatever it holds.
    void forget();

private:
    struct Command {
        ImVec4 clip;
        ImTextureID texture;
        unsigned int vertex_offset, index_offset, elements;
        // The program's callbacks only set render state, so the same one with the same data
        // draws the same.
        ImDrawCallback callback;
        void* callback_data;
        bool operator==(const Command&) const;
    };
    struct List {
        std::vector<ImDrawVert> vertices;
        std::vector<ImDrawIdx> indices;
        std::vector<Command> commands;
    };
    static Command command_of(const ImDrawCmd& cmd);

    bool valid_ = false;
    ImVec2 display_pos_, display_size_, scale_;
    std::vector<List> lists_;
};

}  // namespace quill::shell
