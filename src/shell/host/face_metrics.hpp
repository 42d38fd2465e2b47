#pragma once
// What a TrueType file says about itself, read with FreeType: its design metrics (which size
// the toolkit must be asked for to get a given em, and the face's own line spacing) and the
// characters its character map covers.
//
// The toolkit's font size is the height from ascent to descent, not the em: asked for 14 it
// gives DejaVu Sans Mono an em of about 12 pixels. So every face is asked for its em times its
// own (ascent - descent) / units per em, rounded to the whole pixel the rasteriser works in.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quill::shell {

struct FaceMetrics {
    int units_per_em = 0;
    int ascender = 0;   // above the baseline, in font units
    int descender = 0;  // below it, negative
    int height = 0;     // the line spacing: ascender - descender + line gap

    // The toolkit size that gives an em of `em` points.
    float toolkit_size(float em) const;
    // One line of text at an em of `em` points, in whole points, so no row's descenders reach
    // into the next row's accents.
    float line_height(float em) const;
};

struct FaceInfo {
    FaceMetrics metrics;
    // The characters below U+10000 the face maps, as ascending first/last pairs, ending in 0 as
    // the toolkit's glyph ranges do. U+0000 to U+001F (control characters) are left out.
    std::vector<std::uint16_t> ranges;
};

// Nothing when FreeType cannot read the file.
std::optional<FaceInfo> read_face(std::span<const unsigned char> file);

// The characters of `ranges` that `covered` lacks, in the same form.
std::vector<std::uint16_t> ranges_minus(const std::vector<std::uint16_t>& ranges,
                                        const std::vector<std::uint16_t>& covered);

}  // namespace quill::shell
