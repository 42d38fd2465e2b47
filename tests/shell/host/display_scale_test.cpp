// The display's scale factor as desktops publish it: the X resources' Xft.dpi, overridden by
// GDK_SCALE or QT_SCALE_FACTOR; anything unreadable counts as unset, and with nothing, 1.0.

#include <gtest/gtest.h>

#include "shell/host/display_scale.hpp"

namespace quill::shell {
namespace {

// One row of the table: name becomes the test's name, sources are the three inputs and scale the
// factor expected from them.
struct ScaleCase {
    const char* name;
    ScaleSources sources;
    float scale;
};

// Sets the Xft.dpi line between two other resource lines, so the parser has to pick it out from
// among other keys; resources("Xft.dpi:") gives the key with no value.
std::string resources(const char* dpi_line) {
    return std::string("Xcursor.size:\t24\n") + dpi_line + "\nXft.antialias:\t1\n";
}

class DisplayScale : public testing::TestWithParam<ScaleCase> {};

TEST_P(DisplayScale, TheSourcesGiveTheFactor) {
    // The factor follows dpi / 96: 144 gives 1.5 and 120 gives 1.25.
    EXPECT_FLOAT_EQ(scale_from(GetParam().sources), GetParam().scale);
}

// An unreadable, zero, negative, huge or non-finite value is passed over for the next source down,
// and 1.0 is what is left when none remain; the lambda names each instance after its case, so a
// failure names the rule it broke.
INSTANTIATE_TEST_SUITE_P(
    Rules, DisplayScale,
    testing::Values(
        ScaleCase{"NothingIsOne", {}, 1.0f},
        ScaleCase{"ResourcesWithoutDpiAreOne", {"Xcursor.size:\t24\n", {}, {}}, 1.0f},
        ScaleCase{"Dpi96IsOne", {resources("Xft.dpi:\t96"), {}, {}}, 1.0f},
        ScaleCase{"Dpi192IsTwo", {resources("Xft.dpi:\t192"), {}, {}}, 2.0f},
        ScaleCase{"Dpi144IsOneAndAHalf", {resources("Xft.dpi: 144"), {}, {}}, 1.5f},
        ScaleCase{"FractionalDpi", {resources("Xft.dpi:\t120.0"), {}, {}}, 1.25f},
        ScaleCase{"LastDpiEntryWins", {"Xft.dpi:\t96\nXft.dpi:\t192\n", {}, {}}, 2.0f},
        ScaleCase{"OnlyTheXftDpiKeyCounts", {"Xft.dpix:\t192\nfoo.Xft.dpi:\t192\n", {}, {}}, 1.0f},
        ScaleCase{"GdkScaleOverridesDpi", {resources("Xft.dpi:\t96"), "2", {}}, 2.0f},
        ScaleCase{"QtScaleOverridesDpi", {resources("Xft.dpi:\t192"), {}, "1.5"}, 1.5f},
        ScaleCase{"GdkScaleBeforeQtScale", {{}, "3", "1.5"}, 3.0f},
        ScaleCase{"BadGdkScaleLeavesQtScale", {{}, "two", "1.5"}, 1.5f},
        ScaleCase{"BadVariablesLeaveTheDpi", {resources("Xft.dpi:\t192"), "2x", "-1"}, 2.0f},
        ScaleCase{"ZeroScaleIsUnset", {{}, "0", {}}, 1.0f},
        ScaleCase{"HugeScaleIsUnset", {{}, "1e9", {}}, 1.0f},
        ScaleCase{"NotANumberIsUnset", {{}, "nan", "inf"}, 1.0f},
        ScaleCase{"BadDpiIsOne", {resources("Xft.dpi:\tlarge"), {}, {}}, 1.0f},
        ScaleCase{"NegativeDpiIsOne", {resources("Xft.dpi:\t-192"), {}, {}}, 1.0f},
        ScaleCase{"AbsurdDpiIsOne", {resources("Xft.dpi:\t96000"), {}, {}}, 1.0f},
        ScaleCase{"EmptyDpiIsOne", {resources("Xft.dpi:"), {}, {}}, 1.0f},
        ScaleCase{"BlanksAroundVariablesAreRead", {{}, " 2 ", {}}, 2.0f}),
    [](const testing::TestParamInfo<ScaleCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace quill::shell
