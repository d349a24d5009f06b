/*
 * Checks the support around the RE2 patterns: a pattern that does not compile must end the
 * process, and a line with invalid UTF-8 must be made searchable without shifting its bytes. The
 * last test checks the replacement byte itself against character classes.
 */
#include "detect/patterns.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrune {
namespace {

TEST(PatternsTest, AFailedPatternStopsTheProcessNamingIt) {
  // The unclosed group makes compilation fail, and Quiet keeps RE2 from logging that expected
  // error.
  const re2::RE2 broken("(\\d", re2::RE2::Quiet);
  // The call runs in a child process, which must exit with code 1 and write the pattern's name to
  // stderr.
  EXPECT_EXIT(RequireCompiled("reBroken", broken), ::testing::ExitedWithCode(1), "reBroken");
}

TEST(PatternsTest, SearchableTextCopiesOnlyLinesWithInvalidBytes) {
  struct Case {
    std::string line;
    bool copied;
    std::string want;
  };
  const Case cases[] = {
      {"plain 9876543210", false, "plain 9876543210"},
      {"caf\xc3\xa9 9876543210", false, "caf\xc3\xa9 9876543210"},
      {"\xff"
       "98\xc3\xa9"
       "\xed\xa0\x80",
       true,
       "\x1a"
       "98\xc3\xa9"
       "\x1a\x1a\x1a"},
  };
  for (const Case& c : cases) {
    // The returned view may point into storage, so storage has to live as long as text is used.
    std::string storage;
    const std::string_view text = SearchableText(c.line, storage);
    EXPECT_EQ(text, c.want);
    // Equal text cannot show whether a copy was made, so the data pointers are compared.
    EXPECT_EQ(text.data() != c.line.data(), c.copied) << "line: " << c.want;
  }
}

// The stand-in must behave as the invalid byte must: a non-digit, a non-word
// character, and none of the characters a pattern names.
TEST(PatternsTest, StandInIsNoDigitWordOrLiteral) {
  const std::string standIn(1, kInvalidByteStandIn);
  EXPECT_TRUE(re2::RE2::FullMatch(standIn, kNonDigitPattern));
  EXPECT_TRUE(re2::RE2::FullMatch(standIn, "[^?]"));
  EXPECT_FALSE(re2::RE2::FullMatch(standIn, "[\\w%^?;=@.+ \\-]"));
}

}  // namespace
}  // namespace kestrune
