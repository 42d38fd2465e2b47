#pragma once
// The faces of the window, embedded in the executable: DejaVu Sans Mono (the monospace family,
// which the terminal draws with) and DejaVu Sans (the proportional family), each followed by
// Noto Sans Mono and Noto Sans Symbols 2 as fallbacks, rasterised with FreeType. Every face is
// sized so that its em is the size asked for, in points (face_metrics.hpp), and rasterised at the
// display's pixels per point; its glyphs measure in those pixels and its `Scale` takes them to
// points, which the toolkit lays text out in.
//
// The toolkit bakes faces into atlases before it can draw them, at a cost per glyph and size,
// and the terminal face carries every character its faces map below U+10000. So the faces come
// in two stages:
// - first: the terminal's main face at its size with the blocks full-screen programs print most,
//   and the interface sizes the first screens use (login screen, kiosk status bar).
//   `FirstFonts` builds them on a thread of their own while the window and its renderer
//   start, into the atlas the toolkit's context is made with.
// - later: the rest of the terminal's characters (the main face's other blocks, then what its
//   fallback faces add) and the other interface sizes, each in an atlas of its own, built at low
//   priority on a worker thread once the start is over, and taken over between frames as each
//   is done. Until then a size falls back to the nearest one built and a character to the main
//   face's U+FFFD.
// Without a window (`Fonts::install`) both stages are built at once.

#include <functional>
#include <memory>
#include <vector>

struct ImFont;
struct ImFontAtlas;

namespace quill::shell {

class LaterFonts;
class FirstFonts;
class TextureUploader;

class Fonts {
public:
    // Sizes the interface draws with, in points.
    static constexpr float ui_sizes[] = {14, 15, 16, 18, 20, 22, 26};
    static constexpr float mono_sizes[] = {14, 16, 26};
    // The interface sizes of the first stage: the login screen's text, button and title, and in
    // kiosk mode the status bar's.
    static constexpr float first_ui_sizes[] = {14, 16, 20};
    static constexpr float first_kiosk_ui_size = 18;

    // Both stages at once, the first into the current toolkit context's font atlas; the
    // proportional face at 14 points becomes the toolkit's default font. For use without a
    // window: nothing is uploaded.
    static Fonts install(float terminal_size);
    // The faces of a first stage built by `first`, whose atlas the current toolkit context was
    // made with; the later stage, once started, is uploaded as textures of `uploader`, which
    // outlives the fonts (without one, nothing is uploaded). `first` must outlive the toolkit
    // context.
    static Fonts adopt_first(FirstFonts& first, TextureUploader* uploader);

    Fonts();
    Fonts(Fonts&&) noexcept;
    Fonts& operator=(Fonts&&) noexcept;
    ~Fonts();

    // Starts the later stage, once; `wake` asks for a frame when a part of it is done.
    void start_later(std::function<void()> wake);
    // Takes over what the later stage has finished; between frames or at a frame's start.
    void take_finished();
    // Whether the later stage is all taken over (always, after `install`).
    bool complete() const;

    // The monospace family at the terminal's font size: its main face.
    ImFont* terminal() const { return terminal_; }
    // The terminal's other characters, from the rest of its main face and its fallback faces,
    // drawn on the same baseline; none until the later stage has delivered them.
    ImFont* terminal_rest() const { return terminal_rest_; }
    // The height of a terminal row: the main face's own line spacing at the terminal's size.
    float terminal_row_height() const { return terminal_row_height_; }
    // The font of masked fields of the default text size: every character a dot of its own.
    ImFont* password_mask() const { return mask_; }
    // The proportional family at `size` points (the nearest size that was built).
    ImFont* ui(float size) const;
    // The monospace family at `size` points (the nearest size that was built).
    ImFont* mono(float size) const;

    struct Face {
        float size = 0;
        ImFont* font = nullptr;
    };
    // A later-stage atlas taken over: its faces, and its texture when one was uploaded.
    struct Piece;

private:
    static ImFont* nearest(const std::vector<Face>& faces, float size);
    void take(Piece piece);

    ImFont* terminal_ = nullptr;
    ImFont* terminal_rest_ = nullptr;
    ImFont* mask_ = nullptr;
    float terminal_size_ = 0;
    float scale_ = 1;  // pixels per point the faces are rasterised for
    float terminal_row_height_ = 0;
    TextureUploader* uploader_ = nullptr;  // none: the atlases name themselves as textures
    std::vector<Face> ui_;
    std::vector<Face> first_ui_;  // the interface faces of the first stage
    std::vector<Face> mono_;  // the terminal face among them
    std::vector<Piece> pieces_;
    std::unique_ptr<LaterFonts> later_;
};

// The first stage, built on a thread of its own from construction on.
class FirstFonts {
public:
    // `scale`: pixels per point of the display the faces are drawn on (display_scale.hpp).
    FirstFonts(float terminal_size, bool kiosk, float scale = 1);
    ~FirstFonts();
    FirstFonts(const FirstFonts&) = delete;
    FirstFonts& operator=(const FirstFonts&) = delete;

    // The built atlas, its texture pixels ready; waits for the thread the first time.
    ImFontAtlas* atlas();

    struct Built;

private:
    friend class Fonts;
    Built& built();

    std::unique_ptr<Built> built_;
};

}  // namespace quill::shell
