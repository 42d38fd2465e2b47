// The kiosk PIN text: salt, "$", SHA-256 of salt and PIN.

#include <gtest/gtest.h>

#include <cctype>

#include "shell/store/kiosk_pin.hpp"

using namespace quill::shell;

// hex_string writes each byte as two lower-case digits with the leading zero kept, so 0x0f gives
// "0f" and four bytes make eight characters; no bytes give an empty text. The three splits show
// that hash_pin hashes the salt and the PIN joined with nothing between them.
TEST(KioskPin, HexAndHash) {
    const std::uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(hex_string(bytes), "000fa5ff");
    EXPECT_EQ(hex_string({}), "");
    // SHA-256("abc"), split anywhere between salt and PIN.
    const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ(hash_pin("abc", ""), abc);
    EXPECT_EQ(hash_pin("a", "bc"), abc);
    EXPECT_EQ(hash_pin("", "abc"), abc);
}

TEST(KioskPin, TextsAreFreshAndAcceptTheirPin) {
    const std::string a = make_kiosk_pin_text("1234");
    const std::string b = make_kiosk_pin_text("1234");
    EXPECT_NE(a, b);
    for (const auto& text : {a, b}) {
        // 97 characters are a 32-character salt, the '$' at index 32, and the 64 hex digits of a
        // 32-byte SHA-256.
        ASSERT_EQ(text.size(), 97u);
        EXPECT_EQ(text[32], '$');
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (i == 32) continue;
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(text[i])) && !std::isupper(text[i])) << text;
        }
        // The hash is taken over the salt as its hex characters, not over the bytes they spell.
        EXPECT_EQ(text.substr(33), hash_pin(text.substr(0, 32), "1234"));
        EXPECT_TRUE(verify_kiosk_pin(text, "1234"));
        EXPECT_FALSE(verify_kiosk_pin(text, "12345"));
        EXPECT_FALSE(verify_kiosk_pin(text, "123"));
        EXPECT_FALSE(verify_kiosk_pin(text, ""));
    }
}

// verify_kiosk_pin splits at the first '$': the salt may be any length, but the hash must follow
// it in lower case with nothing after it, so a second '$' ends up inside the hash and fails.
TEST(KioskPin, CheckCases) {
    const std::string good = make_kiosk_pin_text("987654");
    std::string upper = good;
    for (std::size_t i = 33; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
    const std::string short_salt = "ab$" + hash_pin("ab", "987654");
    struct Case {
        const char* what;
        std::string text;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"the right PIN", good, true},
        {"no dollar", good.substr(0, 32) + good.substr(33), false},
        {"empty text", "", false},
        {"hash in upper case", upper, false},
        {"a salt of another length", short_salt, true},
        {"text after the hash", good + "0", false},
        {"a second dollar belongs to the hash", good.substr(0, 33) + "$" + good.substr(33), false},
        {"empty hash", good.substr(0, 33), false},
    };
    for (const auto& c : cases) EXPECT_EQ(verify_kiosk_pin(c.text, "987654"), c.accepted) << c.what;
}
