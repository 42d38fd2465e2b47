#pragma once
// The faces of the window, embedded in the executable: DejaVu Sans Mono (the monospace family,
// which the terminal draws with) and DejaVu Sans (the proportional family), each followed by
// Noto Sans Mono and Noto Sans Symbols 2 as fallbacks, rasterised with FreeType.
//
// The toolkit bakes every face into one atlas before the first frame, and that costs start-up
// time per glyph and size. So only the terminal face carries everything full-screen programs
// print; the interface faces carry the few ranges the interface texts use, at the sizes the
// interface draws.

#include <vector>

struct ImFont;

namespace quill::shell {

class Fonts {
public:
    // Sizes the interface draws with, in points.
    static constexpr float ui_sizes[] = {14, 15, 16, 18, 20, 22, 26};
    static constexpr float mono_sizes[] = {14, 16, 26};

    // Adds the faces to the current toolkit context's font atlas (FreeType builds it). The
    // proportional face at 14 points becomes the toolkit's default font.
    static Fonts install(float terminal_size);

    // The monospace family at the terminal's font size.
    ImFont* terminal() const { return terminal_; }
    // The proportional family at `size` points (the nearest size that was built).
    ImFont* ui(float size) const;
    // The monospace family at `size` points (the nearest size that was built).
    ImFont* mono(float size) const;

private:
    struct Face {
        float size = 0;
        ImFont* font = nullptr;
    };
    static ImFont* nearest(const std::vector<Face>& faces, float size);

    ImFont* terminal_ = nullptr;
    std::vector<Face> ui_;
    std::vector<Face> mono_;  // the terminal face among them
};

}  // namespace quill::shell
