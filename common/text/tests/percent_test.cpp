/*
 * Decodes a table of inputs, with and without plus as space, and compares each result whole,
 * showing that stray or short escapes stay as written.
 */
#include "text/percent.hpp"

#include <gtest/gtest.h>

namespace trovek::text {
namespace {

TEST(PercentDecode, DecodesEscapesAndKeepsStrayPercentSigns) {
  struct Case {
    const char* in;
    bool plus_is_space;
    // A std::string so that an escaped NUL, as in "%00x", stays in the expected text.
    std::string out;
  };
  const Case cases[] = {
      {"a%2Bb+c", true, "a+b c"},
      {"a+b", false, "a+b"},
      {"%2f%2F", false, "//"},
      {"100%", true, "100%"},
      {"%4", true, "%4"},
      {"%zz%4", true, "%zz%4"},
      {"%00x", false, std::string("\0x", 2)},
      {"%E2%9C%93", false, "\xE2\x9C\x93"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(percent_decode(c.in, c.plus_is_space), c.out);
  }
}

}  // namespace
}  // namespace trovek::text
