/*
 * Checks that QuoteText wraps text in double quotes, keeps printable Unicode as it is and escapes
 * what would be invisible or is not valid UTF-8.
 */
#include "util/text_quote.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(QuoteTextTest, EscapesLikeGoQuoting) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"Postgres", R"("Postgres")"},
      {"", R"("")"},
      {"post\"gres", R"("post\"gres")"},
      {"a\\b", R"("a\\b")"},
      {"line\nbreak", R"("line\nbreak")"},
      {"\a\b\f\r\t\v", R"("\a\b\f\r\t\v")"},
      {std::string("nul\0", 4), R"("nul\x00")"},
      {"\x1b[31m", R"("\x1b[31m")"},
      {"\x7f", R"("\x7f")"},
      {"caf\u00e9 \u65e5\u672c \U0001F600", "\"caf\u00e9 \u65e5\u672c \U0001F600\""},
      {"\u0085", R"("\u0085")"},
      {"\u00a0", R"("\u00a0")"},
      {"\u00ad", R"("\u00ad")"},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"\u200b", R"("\u200b")"},
      {"\ufeff", R"("\ufeff")"},
      {"\U000F0000", R"("\U000f0000")"},
      // Bytes that are not UTF-8: each on its own.
      {"\xff", R"("\xff")"},
      {"\xe2\x82", R"("\xe2\x82")"},
      {"\xc0\x80", R"("\xc0\x80")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      {"ok\xe2\x82\xac", "\"ok\u20ac\""},
  };
  // The message shows want because in may hold raw control or invalid bytes.
  for (const Case& c : cases) EXPECT_EQ(QuoteText(c.in), c.want) << "input: " << c.want;
}

}  // namespace
}  // namespace kestrune
