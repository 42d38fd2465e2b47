#include "shell/fonts.hpp"

#include <imgui.h>
#include <imgui_freetype.h>

#include <cmath>
#include <span>

#include "shell/embedded_fonts.hpp"

namespace quill::shell {

namespace {

// What full-screen text programs print, in pairs of first and last character.
constexpr ImWchar terminal_ranges[] = {
    0x0020, 0x024F,  // Basic Latin, Latin-1 Supplement, Latin Extended-A and -B
    0x1E00, 0x1EFF,  // Latin Extended Additional
    0x0370, 0x03FF,  // Greek and Coptic
    0x0400, 0x052F,  // Cyrillic and its supplement
    0x2000, 0x206F,  // general punctuation
    0x20A0, 0x20CF,  // currency symbols
    0x2100, 0x214F,  // letterlike symbols
    0x2190, 0x21FF,  // arrows
    0x2200, 0x22FF,  // mathematical operators
    0x2300, 0x23FF,  // miscellaneous technical
    0x2500, 0x257F,  // box drawing
    0x2580, 0x259F,  // block elements
    0x25A0, 0x25FF,  // geometric shapes
    0x2600, 0x26FF,  // miscellaneous symbols
    0x2700, 0x27BF,  // dingbats
    0x2800, 0x28FF,  // Braille patterns
    0xFFFD, 0xFFFD,  // the replacement character, which the toolkit then draws for anything missing
    0,
};

// The interface's texts and symbol labels: Latin texts with their punctuation, the close cross
// (in Latin-1), the bullet, the keyboard's arrows, and the replacement character.
#define QUILL_UI_TEXT_RANGES                                                                  \
    0x0020, 0x017F,                 /* Basic Latin, Latin-1 Supplement, Latin Extended-A */ \
        0x2000, 0x206F,             /* general punctuation, the bullet among it */          \
        0x2190, 0x2193,             /* left, up, right and down arrows */                   \
        0x21D0, 0x21D0,             /* backspace */                                         \
        0x21E5, 0x21E5,             /* tab */                                               \
        0x21E7, 0x21E7,             /* shift */                                             \
        0xFFFD, 0xFFFD

constexpr ImWchar ui_ranges[] = {QUILL_UI_TEXT_RANGES, 0};
// The monospace interface faces also draw the login logo, made of box drawing and blocks.
constexpr ImWchar mono_ui_ranges[] = {QUILL_UI_TEXT_RANGES, 0x2500, 0x259F, 0};

#undef QUILL_UI_TEXT_RANGES

// Adds one embedded face. The atlas copies every face it is not allowed to own, which for
// eleven families of three faces would be some 20 MB copied at start-up; the bytes are already in
// memory for the life of the program, so the copy made here is one byte long and the atlas's
// entry is then pointed at the embedded bytes, which it never frees.
ImFont* add_embedded_face(ImFontAtlas& atlas, std::span<const unsigned char> face, float size, ImFontConfig config,
                          const ImWchar* ranges) {
    config.FontDataOwnedByAtlas = false;
    // The atlas only reads the bytes; its interface just takes them as writable.
    void* data = const_cast<unsigned char*>(face.data());
    ImFont* font = atlas.AddFontFromMemoryTTF(data, 1, size, &config, ranges);
    ImFontConfig& kept = atlas.ConfigData.back();
    if (kept.FontDataOwnedByAtlas) IM_FREE(kept.FontData);
    kept.FontData = data;
    kept.FontDataSize = static_cast<int>(face.size());
    kept.FontDataOwnedByAtlas = false;
    return font;
}

// One family at one size: the main face, then the two fallbacks merged into it in order.
ImFont* add_family(ImFontAtlas& atlas, std::span<const unsigned char> main, float size, const ImWchar* ranges) {
    const std::span<const unsigned char> faces[] = {main, embedded::noto_sans_mono(), embedded::noto_sans_symbols2()};
    ImFont* font = nullptr;
    for (const auto& face : faces) {
        ImFontConfig config;
        config.MergeMode = font != nullptr;
        config.PixelSnapH = true;
        ImFont* added = add_embedded_face(atlas, face, size, config, ranges);
        if (font == nullptr) font = added;
    }
    return font;
}

}  // namespace

Fonts Fonts::install(float terminal_size) {
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas& atlas = *io.Fonts;
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    Fonts fonts;
    // 1. The proportional family, the default font first.
    for (const float size : ui_sizes) {
        fonts.ui_.push_back({size, add_family(atlas, embedded::dejavu_sans(), size, ui_ranges)});
    }
    io.FontDefault = fonts.ui_.front().font;
    // 2. The terminal face, with everything; it also serves the interface at its size.
    fonts.terminal_ = add_family(atlas, embedded::dejavu_sans_mono(), terminal_size, terminal_ranges);
    fonts.mono_.push_back({terminal_size, fonts.terminal_});
    // 3. The monospace interface faces at the other sizes.
    for (const float size : mono_sizes) {
        if (size == terminal_size) continue;
        fonts.mono_.push_back({size, add_family(atlas, embedded::dejavu_sans_mono(), size, mono_ui_ranges)});
    }
    return fonts;
}

ImFont* Fonts::nearest(const std::vector<Face>& faces, float size) {
    ImFont* best = nullptr;
    float distance = 0;
    for (const auto& face : faces) {
        const float d = std::fabs(face.size - size);
        if (best == nullptr || d < distance) {
            best = face.font;
            distance = d;
        }
    }
    return best;
}

ImFont* Fonts::ui(float size) const { return nearest(ui_, size); }
ImFont* Fonts::mono(float size) const { return nearest(mono_, size); }

}  // namespace quill::shell
