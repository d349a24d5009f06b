/*
 * Pins the exact masked text for each kind of value, so a change that reveals one character more,
 * or hides one more, fails. The functions are called directly with fixed inputs, without a
 * scanner, and share no state.
 */
#include <gtest/gtest.h>

#include <string>

#include "detect/finding.h"

namespace kestrune {
namespace {

TEST(MaskTest, MaskTail) {
  struct Case {
    std::string in;
    std::size_t n;
    std::string want;
  };
  // Each hidden character becomes one bullet, so the length stays visible. A value no longer than
  // n is hidden whole: "1234" with n = 4 shows nothing, while "12345" shows its last four.
  const Case cases[] = {
      {"", 4, ""},
      {"", 0, ""},
      {"7", 4, "•"},
      {"123", 4, "•••"},
      {"1234", 4, "••••"},  // exactly n: nothing shows
      {"12345", 4, "•2345"},
      {"9876543210", 4, "••••••3210"},
      {"234123412346", 4, "••••••••2346"},
      {"abc", 0, "•••"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskTail(c.in, c.n), c.want) << "maskTail(\"" << c.in << "\", " << c.n << ")";
  }
}

TEST(MaskTest, MaskEmail) {
  struct Case {
    std::string in;
    std::string want;
  };
  // Two characters stay and the rest of the local part becomes bullets, so the 14 of
  // "first.last+tag" give "fi" and twelve bullets. A one-letter name is replaced by two bullets
  // and shows nothing.
  const Case cases[] = {
      {"a@example.com", "••@example.com"},
      {"ab@example.com", "ab@example.com"},
      {"abc@example.com", "ab•@example.com"},
      {"first.last+tag@mail.example.in", "fi••••••••••••@mail.example.in"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskEmail(c.in), c.want) << "maskEmail(\"" << c.in << "\")";
  }
}

TEST(MaskTest, FixedShapeMasks) {
  struct Case {
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {MaskCard("4222222222222"), "422222 ••• 2222"},
      {MaskCard("4111111111111111"), "411111 •••••• 1111"},
      {MaskCard("4111111111111111110"), "411111 ••••••••• 1110"},
      {MaskCvv("123"), "•••"},
      {MaskCvv("4111"), "••••"},
      {MaskTaxPan("ABCPE1234F"), "AB•••••34F"},
      {MaskPassport("A1234567"), "A••••567"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace kestrune
