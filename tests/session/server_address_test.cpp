#include <gtest/gtest.h>

#include <string>

#include "session/server_address.hpp"

namespace quill::session {
namespace {

struct Case {
    std::string text;
    std::string host;  // expected host, when `error` is empty
    std::uint16_t port;
    std::string error;
};

TEST(ParseServer, Table) {
    // The port parse_server returns when the text names none.
    const std::uint16_t dflt = 2022;
    const Case cases[] = {
        {"example", "example", dflt, ""},
        {"  example \t", "example", dflt, ""},
        {"example:22", "example", 22, ""},
        {"ssh://example:2222", "example", 2222, ""},
        {"ssh://example", "example", dflt, ""},
        {"SSH://example", "", 0, "//example isnt a port"},
        {"ssh://", "", 0, "server is empty"},
        {"", "", 0, "server is empty"},
        {" \t\r\n ", "", 0, "server is empty"},
        {"\u3000\u00a0\u2028", "", 0, "server is empty"},
        {"  ssh://  ", "", 0, "server is empty"},
        {"[::1]", "::1", dflt, ""},
        {"[::1]:2200", "::1", 2200, ""},
        {"[]", "", dflt, ""},
        {"[::1", "", 0, "missing ] in server"},
        {"[::1]x", "", 0, "junk after ] in [::1]x"},
        {" ssh://[::1]x ", "", 0, "junk after ] in [::1]x"},
        {"[::1]:", "", 0, " isnt a port"},
        {"[::1]:+", "", 0, "+ isnt a port"},
        {"[a]]", "", 0, "junk after ] in [a]]"},
        {"fe80::1", "fe80::1", dflt, ""},
        {"a:b:22", "a:b:22", dflt, ""},
        {"host:", "", 0, " isnt a port"},
        {":22", "", 22, ""},
        {"host:+22", "host", 22, ""},
        {"host:+", "", 0, "+ isnt a port"},
        {"host:-1", "", 0, "-1 isnt a port"},
        {"host:++1", "", 0, "++1 isnt a port"},
        {"host:65535", "host", 65535, ""},
        {"host:65536", "", 0, "65536 isnt a port"},
        {"host:99999999999999999999", "", 0, "99999999999999999999 isnt a port"},
        {"host:0", "host", 0, ""},
        {"host:022", "host", 22, ""},
        {"host:2 2", "", 0, "2 2 isnt a port"},
        {"host:22 ", "host", 22, ""},  // trailing blank trimmed before splitting
        {"ssh:// example", " example", dflt, ""},
        {"\u2003example\u205f", "example", dflt, ""},
        {"\u200bexample", "\u200bexample", dflt, ""},  // zero-width space is not White_Space
        {"\u0085host\u1680", "host", dflt, ""},
        {"h\xc3", "h\xc3", dflt, ""},  // a cut-off character is kept, not trimmed
        {"\xa0host", "\xa0host", dflt, ""},  // a stray continuation byte is not white space
        {"\xc0\xa0h", "\xc0\xa0h", dflt, ""},  // an overlong blank is not a blank
        {"b\u00e4r:7", "b\u00e4r", 7, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text: \"" + c.text + "\"");
        auto result = parse_server(c.text, dflt);
        if (c.error.empty()) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(result->host, c.host);
            EXPECT_EQ(result->port, c.port);
        } else {
            ASSERT_FALSE(result) << result->host << ":" << result->port;
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

TEST(ParseServer, TrimsEveryWhiteSpaceCharacter) {
    // Every code point with the Unicode White_Space property, from tab to the ideographic space.
    const char32_t spaces[] = {0x09,   0x0a,   0x0b,   0x0c,   0x0d,   0x20,   0x85,   0xa0,   0x1680,
                               0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                               0x2009, 0x200a, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000};
    // Encodes as one to three UTF-8 bytes, enough because every listed point is below 0x10000. For
    // example, 0x3000 gives e3 80 80 and 0xa0 gives c2 a0.
    auto encode = [](char32_t c) {
        std::string out;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out += static_cast<char>(0xe0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
        return out;
    };
    for (char32_t c : spaces) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        std::string s = encode(c);
        // Two copies before, one between the two letters and one after; the default port 1 is only
        // there to satisfy the call.
        auto result = parse_server(s + s + "h" + s + "x" + s, 1);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->host, "h" + s + "x");
    }
}

}  // namespace
}  // namespace quill::session
