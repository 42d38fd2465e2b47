#pragma once
// The faces of the window, embedded in the executable: DejaVu Sans Mono (the monospace family,
// which the terminal draws with) and DejaVu Sans (the proportional family), each followed by
// Noto Sans Mono and Noto Sans Symbols 2 as fallbacks.

struct ImFont;

namespace quill::shell {

class Fonts {
public:
    // Adds the faces to the current toolkit context's font atlas. The first proportional face
    // becomes the toolkit's default font.
    static Fonts install(float terminal_size);

    // The monospace family at the terminal's font size.
    ImFont* terminal() const { return terminal_; }
    // The proportional family at `size` points (the nearest size that was built).
    ImFont* ui(float size) const;
    // The monospace family at `size` points (the nearest size that was built).
    ImFont* mono(float size) const;

private:
    ImFont* terminal_ = nullptr;
};

}  // namespace quill::shell
