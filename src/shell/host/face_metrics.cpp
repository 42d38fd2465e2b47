/*
 * Reads a TrueType file's design metrics and character map with FreeType, and subtracts one
 * character range list from another. read_face holds the library and face in a scoped holder that
 * frees them on every return, and gathers the mapped characters from U+0020 up to U+FFFF into
 * ascending first/last pairs, ending in 0. ranges_minus walks each character of one list and keeps
 * those that a binary search does not find in the other.
 */
#include "shell/host/face_metrics.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>

namespace quill::shell {

namespace {

constexpr char32_t first_printable = 0x20;
constexpr char32_t beyond_basic_plane = 0x10000;

// Adds `ch` to ascending pairs, widening the last pair when it continues it.
void add_char(std::vector<std::uint16_t>& ranges, char32_t ch) {
    const auto c = static_cast<std::uint16_t>(ch);
    // The sum is unsigned int, so 0xFFFF + 1 is 0x10000 and never matches. Example: adding 0x41
    // after the pair (0x20, 0x40) widens it to (0x20, 0x41).
    if (!ranges.empty() && ranges.back() + 1u == c) {
        ranges.back() = c;
    } else {
        ranges.push_back(c);
        ranges.push_back(c);
    }
}

bool in_ranges(const std::vector<std::uint16_t>& ranges, char32_t ch) {
    // Pairs in ascending order: the first pair whose last character is not below `ch`.
    std::size_t lo = 0, hi = ranges.size() / 2;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (ranges[2 * mid + 1] < ch)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < ranges.size() / 2 && ranges[2 * lo] <= ch;
}

struct FreeTypeFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeTypeFace() {
        if (face != nullptr) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
    }
};

}  // namespace

float FaceMetrics::toolkit_size(float em) const {
    // A zero or negative units_per_em gives em unchanged rather than dividing by zero.
    if (units_per_em <= 0) return em;
    // Example: with 2048 units, ascender 1900 and descender -500, an em of 12 gives 12 * 2400 /
    // 2048 = 14.06, which rounds to 14.
    return std::round(em * static_cast<float>(ascender - descender) / static_cast<float>(units_per_em));
}

float FaceMetrics::line_height(float em) const {
    if (units_per_em <= 0) return em;
    return std::ceil(em * static_cast<float>(height) / static_cast<float>(units_per_em));
}

std::optional<FaceInfo> read_face(std::span<const unsigned char> file) {
    FreeTypeFace ft;
    if (FT_Init_FreeType(&ft.library) != 0) return std::nullopt;
    if (FT_New_Memory_Face(ft.library, file.data(), static_cast<FT_Long>(file.size()), 0, &ft.face) != 0) {
        // Cleared so that the destructor frees only the library.
        ft.face = nullptr;
        return std::nullopt;
    }
    FaceInfo info;
    info.metrics = FaceMetrics{ft.face->units_per_EM, ft.face->ascender, ft.face->descender, ft.face->height};
    FT_UInt index = 0;
    // An index of 0 ends the walk. Characters come in ascending order, which add_char's merging
    // needs.
    for (FT_ULong ch = FT_Get_First_Char(ft.face, &index); index != 0; ch = FT_Get_Next_Char(ft.face, ch, &index)) {
        if (ch >= first_printable && ch < beyond_basic_plane) add_char(info.ranges, static_cast<char32_t>(ch));
    }
    info.ranges.push_back(0);
    return info;
}

std::vector<std::uint16_t> ranges_minus(const std::vector<std::uint16_t>& ranges,
                                        const std::vector<std::uint16_t>& covered) {
    std::vector<std::uint16_t> rest;
    for (std::size_t i = 0; i + 1 < ranges.size(); i += 2) {
        // Counting in char32_t lets a pair that ends at 0xFFFF stop instead of wrapping.
        for (char32_t ch = ranges[i]; ch <= ranges[i + 1]; ++ch) {
            if (!in_ranges(covered, ch)) add_char(rest, ch);
        }
    }
    rest.push_back(0);
    return rest;
}

}  // namespace quill::shell
