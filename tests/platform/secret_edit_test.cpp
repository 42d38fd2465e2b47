// A Secret edited in place by a text widget: the buffer it hands out, and what it keeps of the
// widget's writes.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/secret.hpp"

using quill::platform::Secret;

TEST(SecretEdit, BufferHoldsTheValueThenZerosAndTakesTheWidgetsText) {
    Secret s("abc");
    char* buf = s.edit_buffer(16);
    ASSERT_GE(s.edit_capacity(), 17u);
    EXPECT_STREQ(buf, "abc");
    for (std::size_t i = 3; i < s.edit_capacity(); ++i) EXPECT_EQ(buf[i], 0) << i;

    // The widget types two more characters.
    std::memcpy(buf + 3, "de", 2);
    s.adopt_edit();
    EXPECT_EQ(s.view(), "abcde");

    // It deletes three and writes the terminator, leaving its old bytes behind it.
    buf = s.edit_buffer(16);
    buf[2] = 0;
    s.adopt_edit();
    EXPECT_EQ(s.view(), "ab");
    for (std::size_t i = 2; i < s.edit_capacity(); ++i) EXPECT_EQ(buf[i], 0) << "left behind at " << i;
}

TEST(SecretEdit, AFullBufferStillEndsInsideAndGrowingKeepsTheValue) {
    Secret s;
    char* buf = s.edit_buffer(4);
    const std::size_t cap = s.edit_capacity();
    std::memset(buf, 'x', cap);  // no terminator at all
    s.adopt_edit();
    EXPECT_EQ(s.size(), cap - 1);

    Secret t("pin");
    t.edit_buffer(2);  // already large enough: the same buffer
    const char* before = t.data();
    EXPECT_EQ(t.edit_buffer(3), before);
    char* grown = t.edit_buffer(1000);
    EXPECT_GE(t.edit_capacity(), 1001u);
    EXPECT_STREQ(grown, "pin");
    EXPECT_EQ(t.view(), "pin");
}
