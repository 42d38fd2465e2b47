// The embedded faces: what the terminal face covers, and what it draws for anything else.

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>

#include "shell/embedded_fonts.hpp"
#include "shell/fonts.hpp"
#include "support/headless_ui.hpp"

using quill::shell::Fonts;

namespace {

// Asks the atlas for its RGBA pixels, which in Dear ImGui builds the atlas and rasterises every
// font added so far; the pixels are thrown away, but glyph lookups and sizes are read only after
// this call.
void build_atlas() {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

}  // namespace

// Each of the four embedded faces must be over 100000 bytes and begin with the four bytes of the
// sfnt version.
TEST(Fonts, EmbeddedFacesAreWholeTrueTypeFiles) {
    using namespace quill::shell::embedded;
    for (const auto face : {dejavu_sans_mono(), dejavu_sans(), noto_sans_mono(), noto_sans_symbols2()}) {
        // ASSERT rather than EXPECT, so a short or empty face ends the test before bytes 0 to 3
        // are read.
        ASSERT_GT(face.size(), 100000u);
        // The sfnt version of a TrueType file: 0x00010000.
        EXPECT_EQ(face[0], 0);
        EXPECT_EQ(face[1], 1);
        EXPECT_EQ(face[2], 0);
        EXPECT_EQ(face[3], 0);
    }
}

// The timer spans install and the atlas build together, and the result goes into the test report
// as a property, so a slow build shows up without failing the test.
TEST(Fonts, TerminalFaceCoversWhatTextProgramsPrint) {
    quill::test::HeadlessUi ui;
    const auto start = std::chrono::steady_clock::now();
    Fonts fonts = Fonts::install(14);
    build_atlas();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    RecordProperty("atlas_build_ms", static_cast<int>(took.count()));
    ImFont* term = fonts.terminal();
    ASSERT_NE(term, nullptr);
    // The terminal face is built at exactly the size given to install.
    EXPECT_FLOAT_EQ(term->FontSize, 14);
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
    // FindGlyphNoFallback returns null for a missing character, so a hit means the atlas holds
    // that glyph itself; the message names the range and the code point in hex.
    for (const auto& s : samples) {
        for (const ImWchar c : s.chars) {
            EXPECT_NE(term->FindGlyphNoFallback(c), nullptr) << s.range << " U+" << std::hex << c;
        }
    }
    // A character no face has (a CJK ideograph) is drawn as U+FFFD, never as nothing.
    EXPECT_EQ(term->FindGlyphNoFallback(0x4E00), nullptr);
    // FindGlyph, unlike the NoFallback lookup, gives the font's fallback glyph for a missing
    // character; that glyph must be U+FFFD and have ink.
    const ImFontGlyph* fallback = term->FindGlyph(0x4E00);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->Codepoint, 0xFFFD);
    EXPECT_TRUE(fallback->Visible);
}

// The terminal is built at 17 here, and the default interface face must still be the 14 one.
TEST(Fonts, InterfaceFacesAndSizes) {
    quill::test::HeadlessUi ui;
    Fonts fonts = Fonts::install(17);
    build_atlas();
    EXPECT_EQ(ImGui::GetIO().FontDefault, fonts.ui(14));
    for (const float size : Fonts::ui_sizes) {
        ImFont* f = fonts.ui(size);
        ASSERT_NE(f, nullptr);
        EXPECT_FLOAT_EQ(f->FontSize, size);
        // The symbol labels and texts of the interface.
        for (const ImWchar c : {ImWchar('A'), ImWchar(0x00D7), ImWchar(0x21D0), ImWchar(0x21E7), ImWchar(0x21E5),
                                ImWchar(0x2190), ImWchar(0x2191), ImWchar(0x2192), ImWchar(0x2193), ImWchar(0x2022),
                                ImWchar(0x00FC), ImWchar(0x0161)}) {
            EXPECT_NE(f->FindGlyphNoFallback(c), nullptr) << size << " U+" << std::hex << c;
        }
        // Each interface size falls back to U+FFFD as well.
        EXPECT_EQ(f->FindGlyph(0x4E00)->Codepoint, 0xFFFD) << size;
    }
    for (const float size : Fonts::mono_sizes) {
        ImFont* f = fonts.mono(size);
        EXPECT_FLOAT_EQ(f->FontSize, size);
        for (const ImWchar c : {ImWchar('A'), ImWchar(0x2500), ImWchar(0x2554), ImWchar(0x2588), ImWchar(0x2580)}) {
            EXPECT_NE(f->FindGlyphNoFallback(c), nullptr) << size << " U+" << std::hex << c;
        }
    }
    // The nearest size that was built.
    EXPECT_EQ(fonts.ui(14.4f), fonts.ui(14));
    // A request above the largest interface size takes the largest, here 26.
    EXPECT_EQ(fonts.ui(100), fonts.ui(26));
    // A request below the smallest takes the smallest, here 14.
    EXPECT_EQ(fonts.ui(1), fonts.ui(14));
    // Since install(17) built the terminal at 17, asking for mono 17 returns that same face.
    EXPECT_EQ(fonts.mono(17), fonts.terminal());
    EXPECT_EQ(fonts.mono(15), fonts.mono(14));
    EXPECT_EQ(fonts.mono(22), fonts.mono(26));
    EXPECT_FLOAT_EQ(fonts.terminal()->FontSize, 17);
}

// With the terminal at 14, mono(14) returns the terminal face itself and not a second face of that
// size, while mono(16) is a face of its own.
TEST(Fonts, TerminalSizeSharedWithAnInterfaceSize) {
    quill::test::HeadlessUi ui;
    Fonts fonts = Fonts::install(14);
    build_atlas();
    EXPECT_EQ(fonts.mono(14), fonts.terminal());
    EXPECT_NE(fonts.mono(16), fonts.terminal());
}
