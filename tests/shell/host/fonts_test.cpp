// The embedded faces: what the terminal face covers, and what it draws for anything else.

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <span>

#include "config/config.hpp"
#include "shell/host/embedded_fonts.hpp"
#include "shell/host/fonts.hpp"
#include "shell/ui/imgui_painter.hpp"
#include "shell/store/window_size.hpp"
#include "support/headless_ui.hpp"
#include "term/screen.hpp"
#include "term/view/fit.hpp"

using quill::shell::Fonts;

namespace {

void build_atlas() {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

// A face read straight from its file with FreeType, to check the atlas against.
class FreeTypeFace {
public:
    explicit FreeTypeFace(std::span<const unsigned char> file) {
        FT_Init_FreeType(&library_);
        FT_New_Memory_Face(library_, file.data(), static_cast<FT_Long>(file.size()), 0, &face_);
    }
    ~FreeTypeFace() {
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    FT_Face operator->() const { return face_; }

    // The hinted advance of `ch` in whole pixels at an em of `em` pixels.
    float advance(char32_t ch, int em) {
        FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(em));
        FT_Load_Char(face_, ch, FT_LOAD_DEFAULT);
        return static_cast<float>(face_->glyph->advance.x) / 64.0f;
    }
    // The height of the rendered glyph of `ch` at an em of `em` pixels.
    float ink_height(char32_t ch, int em) {
        FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(em));
        FT_Load_Char(face_, ch, FT_LOAD_RENDER);
        return static_cast<float>(face_->glyph->bitmap.rows);
    }
    // The face's line spacing at an em of `em` pixels, rounded up to a whole pixel.
    float line_spacing(float em) const { return std::ceil(em * float(face_->height) / float(face_->units_per_EM)); }
    // Every character the face maps, from U+0020 to U+FFFF.
    std::vector<char32_t> characters() const {
        std::vector<char32_t> chars;
        FT_UInt index = 0;
        for (FT_ULong c = FT_Get_First_Char(face_, &index); index != 0; c = FT_Get_Next_Char(face_, c, &index)) {
            if (c >= 0x20 && c < 0x10000) chars.push_back(static_cast<char32_t>(c));
        }
        return chars;
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

const ImFontGlyph* terminal_glyph(const Fonts& fonts, char32_t ch) {
    if (const ImFontGlyph* g = fonts.terminal()->FindGlyphNoFallback(static_cast<ImWchar>(ch))) return g;
    return fonts.terminal_rest() != nullptr ? fonts.terminal_rest()->FindGlyphNoFallback(static_cast<ImWchar>(ch))
                                            : nullptr;
}

}  // namespace

TEST(Fonts, TerminalCellIsTheFacesAdvanceAndLineSpacingAtItsSizeInPoints) {
    quill::test::HeadlessUi ui;
    FreeTypeFace face(quill::shell::embedded::dejavu_sans_mono());
    for (const int size : {14, 11, 20}) {
        Fonts fonts = Fonts::install(static_cast<float>(size));
        build_atlas();
        const quill::term::CellSize cell = quill::shell::measure_cell(*fonts.terminal(), fonts.terminal_row_height());
        EXPECT_EQ(cell.width, face.advance('M', size)) << size;
        EXPECT_EQ(cell.height, face.line_spacing(static_cast<float>(size))) << size;
        ImGui::GetIO().Fonts->Clear();
    }
}

TEST(Fonts, DefaultWindowHoldsAboutTheDefaultGrid) {
    quill::test::HeadlessUi ui;
    quill::config::Config config;  // the default [terminal]: 14 points, no grid size
    Fonts fonts = Fonts::install(config.terminal.font_size);
    build_atlas();
    const quill::term::CellSize cell = quill::shell::measure_cell(*fonts.terminal(), fonts.terminal_row_height());
    const quill::shell::InnerSize inner = quill::shell::computed_inner_size(config.terminal);
    quill::term::TermScreen screen = quill::term::new_grid(35, 120);
    // The window opens at whole pixels, as the native window rounds it.
    quill::term::fit_screen_to_area(screen, cell, {0, 0, std::round(inner.width), std::round(inner.height)});
    EXPECT_EQ(screen.cols, static_cast<std::uint16_t>(std::round(inner.width) / cell.width));
    EXPECT_EQ(screen.rows, static_cast<std::uint16_t>(std::round(inner.height) / cell.height));
    // The starting size is worked out for 120 x 35 cells with a little to spare.
    EXPECT_NEAR(screen.cols, 120, 12);
    EXPECT_NEAR(screen.rows, 35, 4);
}

TEST(Fonts, InterfaceTextHasTheEmItNames) {
    quill::test::HeadlessUi ui;
    FreeTypeFace sans(quill::shell::embedded::dejavu_sans());
    FreeTypeFace mono(quill::shell::embedded::dejavu_sans_mono());
    Fonts fonts = Fonts::install(14);
    build_atlas();
    for (const float size : Fonts::ui_sizes) {
        const ImFontGlyph* h = fonts.ui(size)->FindGlyph('H');
        // The rasteriser works in whole pixels of ascent-to-descent height: within a pixel.
        EXPECT_NEAR(h->Y1 - h->Y0, sans.ink_height('H', static_cast<int>(size)), 1.0f) << size;
    }
    for (const float size : Fonts::mono_sizes) {
        const ImFontGlyph* h = fonts.mono(size)->FindGlyph('H');
        EXPECT_NEAR(h->Y1 - h->Y0, mono.ink_height('H', static_cast<int>(size)), 1.0f) << size;
        EXPECT_NEAR(fonts.mono(size)->FindGlyph('M')->AdvanceX, mono.advance('M', static_cast<int>(size)), 1.0f)
            << size;
    }
}

TEST(Fonts, TerminalDrawsEveryCharacterItsFacesMap) {
    quill::test::HeadlessUi ui;
    Fonts fonts = Fonts::install(14);
    build_atlas();
    ASSERT_NE(fonts.terminal_rest(), nullptr);
    using namespace quill::shell::embedded;
    for (const auto file : {dejavu_sans_mono(), noto_sans_mono(), noto_sans_symbols2()}) {
        FreeTypeFace face(file);
        int missing = 0;
        for (const char32_t c : face.characters()) {
            if (terminal_glyph(fonts, c) == nullptr && ++missing <= 5) ADD_FAILURE() << "U+" << std::hex << unsigned(c);
        }
        EXPECT_EQ(missing, 0) << face->family_name;
    }
    // Combining acute, IPA, Armenian, mathematical angle bracket, leftwards black arrow.
    for (const char32_t c : {U'\u0301', U'\u0250', U'\u0531', U'\u27E8', U'\u2B05'}) {
        EXPECT_NE(terminal_glyph(fonts, c), nullptr) << std::hex << unsigned(c);
    }
}

TEST(Fonts, FallbackFacesStandOnTheMainFacesBaseline) {
    quill::test::HeadlessUi ui;
    Fonts fonts = Fonts::install(14);
    build_atlas();
    // Capitals without descenders stand on the baseline: 'H' of the main face and G with
    // stroke (U+01E4), which only Noto Sans Mono has.
    const ImFontGlyph* h = fonts.terminal()->FindGlyphNoFallback('H');
    ASSERT_EQ(fonts.terminal()->FindGlyphNoFallback(0x01E4), nullptr);
    ASSERT_NE(fonts.terminal_rest(), nullptr);
    const ImFontGlyph* g = fonts.terminal_rest()->FindGlyphNoFallback(0x01E4);
    ASSERT_NE(g, nullptr);
    EXPECT_NEAR(g->Y1, h->Y1, 1.0f);
    EXPECT_NEAR(g->Y0, h->Y0, 1.0f);
}

TEST(Fonts, EmbeddedFacesAreWholeTrueTypeFiles) {
    using namespace quill::shell::embedded;
    for (const auto face : {dejavu_sans_mono(), dejavu_sans(), noto_sans_mono(), noto_sans_symbols2()}) {
        ASSERT_GT(face.size(), 100000u);
        // The sfnt version of a TrueType file: 0x00010000.
        EXPECT_EQ(face[0], 0);
        EXPECT_EQ(face[1], 1);
        EXPECT_EQ(face[2], 0);
        EXPECT_EQ(face[3], 0);
    }
}

TEST(Fonts, TerminalFaceCoversWhatTextProgramsPrint) {
    quill::test::HeadlessUi ui;
    const auto start = std::chrono::steady_clock::now();
    Fonts fonts = Fonts::install(14);
    build_atlas();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    RecordProperty("atlas_build_ms", static_cast<int>(took.count()));
    ImFont* term = fonts.terminal();
    ASSERT_NE(term, nullptr);
    struct Sample {
        const char* range;
        std::vector<ImWchar> chars;
    };
    const std::vector<Sample> samples = {
        {"Basic Latin", {'A', 'z', '0', '~', '|'}},
        {"Latin-1 Supplement", {0x00E9, 0x00D7, 0x00A0, 0x00FF}},
        {"Latin Extended-A and -B", {0x0141, 0x017E, 0x01B5, 0x0219}},
        {"Latin Extended Additional", {0x1E9E, 0x1EA0}},
        {"Greek", {0x03A9, 0x03BB, 0x03C9}},
        {"Cyrillic", {0x0416, 0x044F, 0x0451}},
        {"general punctuation", {0x2014, 0x2026, 0x2022, 0x201C}},
        {"currency", {0x20AC, 0x20BD, 0x20B9}},
        {"letterlike", {0x2116, 0x2122, 0x2103}},
        {"arrows", {0x2190, 0x2191, 0x2192, 0x2193, 0x21D0, 0x21E7, 0x21E5}},
        {"mathematical operators", {0x2200, 0x221E, 0x2260, 0x2264}},
        {"miscellaneous technical", {0x2318, 0x23CE, 0x2325, 0x23F5}},
        {"box drawing", {0x2500, 0x2502, 0x250C, 0x253C, 0x2550, 0x256C, 0x2570}},
        {"block elements", {0x2580, 0x2588, 0x2591, 0x2593}},
        {"geometric shapes", {0x25A0, 0x25B6, 0x25CF, 0x25C6}},
        {"miscellaneous symbols", {0x2600, 0x2605, 0x263A, 0x2665}},
        {"dingbats", {0x2713, 0x2714, 0x2717, 0x279C}},
        {"Braille", {0x2800, 0x2801, 0x28FF}},
        {"replacement character", {0xFFFD}},
    };
    for (const auto& s : samples) {
        for (const ImWchar c : s.chars) {
            EXPECT_NE(terminal_glyph(fonts, c), nullptr) << s.range << " U+" << std::hex << c;
        }
    }
    // A character no face has (a CJK ideograph) is drawn as U+FFFD, never as nothing.
    EXPECT_EQ(terminal_glyph(fonts, 0x4E00), nullptr);
    const ImFontGlyph* fallback = term->FindGlyph(0x4E00);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->Codepoint, 0xFFFD);
    EXPECT_TRUE(fallback->Visible);
}

TEST(Fonts, InterfaceFacesAndSizes) {
    quill::test::HeadlessUi ui;
    Fonts fonts = Fonts::install(17);
    build_atlas();
    EXPECT_EQ(ImGui::GetIO().FontDefault, fonts.ui(14));
    float smaller = 0;
    for (const float size : Fonts::ui_sizes) {
        ImFont* f = fonts.ui(size);
        ASSERT_NE(f, nullptr);
        // Each size a face of its own, larger than the one before.
        EXPECT_GT(f->FontSize, smaller) << size;
        smaller = f->FontSize;
        // The symbol labels and texts of the interface.
        for (const ImWchar c :
             {ImWchar('A'), ImWchar(0x00D7), ImWchar(0x21D0), ImWchar(0x21E7), ImWchar(0x21E5), ImWchar(0x2190),
              ImWchar(0x2191), ImWchar(0x2192), ImWchar(0x2193), ImWchar(0x2022), ImWchar(0x00FC), ImWchar(0x0161)}) {
            EXPECT_NE(f->FindGlyphNoFallback(c), nullptr) << size << " U+" << std::hex << c;
        }
        EXPECT_EQ(f->FindGlyph(0x4E00)->Codepoint, 0xFFFD) << size;
    }
    for (const float size : Fonts::mono_sizes) {
        ImFont* f = fonts.mono(size);
        for (const ImWchar c : {ImWchar('A'), ImWchar(0x2500), ImWchar(0x2554), ImWchar(0x2588), ImWchar(0x2580)}) {
            EXPECT_NE(f->FindGlyphNoFallback(c), nullptr) << size << " U+" << std::hex << c;
        }
    }
    // The nearest size that was built.
    EXPECT_EQ(fonts.ui(14.4f), fonts.ui(14));
    EXPECT_EQ(fonts.ui(100), fonts.ui(26));
    EXPECT_EQ(fonts.ui(1), fonts.ui(14));
    EXPECT_EQ(fonts.mono(17), fonts.terminal());
    EXPECT_EQ(fonts.mono(15), fonts.mono(14));
    EXPECT_EQ(fonts.mono(22), fonts.mono(26));
}

TEST(Fonts, TerminalSizeSharedWithAnInterfaceSize) {
    quill::test::HeadlessUi ui;
    Fonts fonts = Fonts::install(14);
    build_atlas();
    EXPECT_EQ(fonts.mono(14), fonts.terminal());
    EXPECT_NE(fonts.mono(16), fonts.terminal());
}
