// Base64 as the known-hosts file and the fingerprints use it.

#include "text/base64.hpp"

#include <gtest/gtest.h>

namespace quill::text {
namespace {

// The encoder takes bytes, so each test string is copied into a byte vector.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A second argument of false drops the "=" padding: "f" encodes to "Zg==" padded and "Zg" bare.
// For "\xff\xfe\xfd", the 24 bits split into 63, 63, 59 and 61, which gives "//79".
TEST(Base64, EncodesWithAndWithoutPadding) {
    struct Case {
        std::string_view plain, padded, bare;
    };
    for (const auto& c :
         {Case{"", "", ""}, Case{"f", "Zg==", "Zg"}, Case{"fo", "Zm8=", "Zm8"}, Case{"foo", "Zm9v", "Zm9v"},
          Case{"foob", "Zm9vYg==", "Zm9vYg"}, Case{"\xff\xfe\xfd", "//79", "//79"}}) {
        EXPECT_EQ(base64_encode(bytes(c.plain)), c.padded) << c.plain;
        EXPECT_EQ(base64_encode(bytes(c.plain), false), c.bare) << c.plain;
    }
}

// Only CR and LF are skipped. Unused bits in the last group must be zero: in "aCs=", "s" is
// 101100, and its final 00 is dropped to leave "h+". In "aCv=", "v" is 101111, whose final 11 is
// not zero, so the text is rejected.
TEST(Base64, DecodesSkippingCarriageReturnsAndLineFeeds) {
    struct Case {
        std::string_view text;
        std::optional<std::string_view> plain;
    };
    for (const auto& c :
         {Case{"Zm9vYg==", "foob"}, Case{"Zm9v\n", "foo"}, Case{"Zm9v\r\n", "foo"}, Case{"Zm\r9\nvYg==\n", "foob"},
          Case{"", ""}, Case{"\n", ""}, Case{"Zm9vYg", std::nullopt},      // padding is required
          Case{"Zm9 v", std::nullopt},       // blanks are not skipped
          Case{"Zm9\tv", std::nullopt},      // nor tabs
          Case{"Zg==Zg==", std::nullopt},    // nothing after the padding
          Case{"Z===", std::nullopt}, Case{"Zm-v", std::nullopt},
                          // Unused bits of the last group must be zero.
          Case{"aCs=", "h+"}, Case{"aCv=", std::nullopt}, Case{"aCt=\n", std::nullopt}, Case{"Zg==", "f"},
          Case{"Zh==", std::nullopt}, Case{"Zv==", std::nullopt}}) {
        const auto decoded = base64_decode(c.text);
        if (c.plain) {
            // ASSERT_TRUE returns from the whole test on failure, so any cases after the first
            // failure are not checked.
            ASSERT_TRUE(decoded) << c.text;
            EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.plain) << c.text;
        } else {
            EXPECT_FALSE(decoded) << c.text;
        }
    }
}

}  // namespace
}  // namespace quill::text
