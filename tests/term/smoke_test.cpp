/*
 * Three printed bytes move a fresh screen's cursor to column 3.
 */
#include <gtest/gtest.h>
#include "term/parser.hpp"
TEST(Smoke, Abc) {
  auto s = quill::term::new_grid(24, 80);
  quill::term::TermParser p;
  quill::term::feed(p, s, "abc");
  EXPECT_EQ(s.cursor_col, 3u);
}
