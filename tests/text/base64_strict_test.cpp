// Strict Base64: whole padded groups, nothing outside the alphabet, no stray bits.

#include <gtest/gtest.h>

#include "text/base64.hpp"

using quill::text::base64_decode_strict;

TEST(Base64Strict, Cases) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"cHc=", "pw"},
        {"cA==", "p"},
        {"cHdk", "pwd"},
        {"cHdkcHc=", "pwdpw"},
        {"cHc", std::nullopt},         // padding left out
        {"cA=", std::nullopt},
        {"cHd=", std::nullopt},        // stray bits before one "="
        {"cB==", std::nullopt},        // stray bits before two
        {"cHc=\n", std::nullopt},      // a line break
        {"cH\nc=", std::nullopt},
        {"cHc=cHc=", std::nullopt},    // padding inside
        {"c===", std::nullopt},
        {"====", std::nullopt},
        {"cH-_", std::nullopt},        // the URL alphabet
        {"cHc= ", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = base64_decode_strict(c.text);
        ASSERT_EQ(got.has_value(), c.bytes.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(std::string(got->begin(), got->end()), *c.bytes) << c.text;
        }
    }
}
