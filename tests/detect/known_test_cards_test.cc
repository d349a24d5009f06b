#include "detect/known_test_cards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/card.h"
#include "detect/checksum.h"
#include "expect.h"

namespace kestrune {
namespace {

// Every number on the list is one the card check reports: a typo in the list
// (a digit changed, one left out) fails here.
TEST(KnownTestCardsTest, EveryListedNumberIsACardTheCheckReports) {
  const auto list = WellKnownTestCards();
  ASSERT_GE(list.size(), 100u);
  for (const std::string_view d : list) {
    EXPECT_GE(d.size(), 13u) << d;
    EXPECT_LE(d.size(), 19u) << d;
    EXPECT_EQ(d.find_first_not_of("0123456789"), std::string_view::npos) << d;
    EXPECT_NE(BrandOf(d), "") << d;
    EXPECT_TRUE(LuhnValid(d)) << d;
    EXPECT_TRUE(IsWellKnownTestCard(d)) << d;
  }
  for (std::size_t i = 1; i < list.size(); ++i) {
    EXPECT_LT(list[i - 1], list[i]) << "out of order or listed twice at " << i;
  }
}

TEST(KnownTestCardsTest, OnlyTheExactDigitsMatch) {
  struct Case {
    std::string d;
    bool want;
  };
  const Case cases[] = {
      // The classics of the networks' and processors' documentation.
      {"4111111111111111", true},
      {"4242424242424242", true},
      {"4012888888881881", true},
      {"4222222222222", true},
      {"5555555555554444", true},
      {"5105105105105100", true},
      {"2223003122003222", true},
      {"378282246310005", true},
      {"371449635398431", true},
      {"378734493671000", true},
      {"6011111111111117", true},
      {"6011000990139424", true},
      {"36227206271667", true},
      {"3566002020360505", true},
      {"3530111333300000", true},
      {"4000056655665556", true},
      {"5200828282828210", true},
      {"4000000000000002", true},
      {"4917610000000000003", true},  // 19 digits
      // Near misses and other numbers.
      {"4716298355107423", false},  // Luhn-valid, on no list
      {"5432765100982136", false},
      {"4111111111111112", false},
      {"411111111111111", false},
      {"41111111111111111", false},
      {"4111 1111 1111 1111", false},  // separators are the caller's to remove
      {"4111-1111-1111-1111", false},
      {"", false},
      // Published, but never reported: BrandOf gives them no brand.
      {"6200000000000005", false},
      {"3056930009020004", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsWellKnownTestCard(c.d), c.want) << c.d;
  }
}

class TestCardMarkTest : public testing::TestWithParam<Scanner> {};

INSTANTIATE_TEST_SUITE_P(BothScanners, TestCardMarkTest, testing::ValuesIn(kScanners), ScannerName);

TEST_P(TestCardMarkTest, OnlyTheTestNumberIsMarked) {
  struct Case {
    std::string line;
    std::vector<Finding> want;
  };
  const Finding testVisa = TestCardPan("Visa", "411111 •••••• 1111");
  const Finding realVisa = Pan("Visa", "471629 •••••• 7423");
  const Case cases[] = {
      {"paid 4111 1111 1111 1111, refund 4716 2983 5510 7423", {testVisa, realVisa}},
      {"4716-2983-5510-7423 then 4111-1111-1111-1111", {realVisa, testVisa}},
      {"5432765100982136", {Pan("Mastercard", "543276 •••••• 2136")}},
      {"5555 5555 5555 4444", {TestCardPan("Mastercard", "555555 •••••• 4444")}},
      {"amex 3782 822463 10005", {TestCardPan("American Express", "378282 ••••• 0005")}},
      {"4917610000000000003", {TestCardPan("Visa", "491761 ••••••••• 0003")}},
      // Track and CVV findings of a line with a test card number stay unmarked.
      {";4111111111111111=2512101?", {Track(), testVisa}},
      {"card 4111 1111 1111 1111 cvv 123", {testVisa, Cvv("••••")}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScanLine(GetParam(), c.line, kCardsOnly), c.want) << "line: " << Shown(c.line);
  }
}

// Each listed number, alone on a line, is reported once and marked.
TEST_P(TestCardMarkTest, EveryListedNumberIsMarkedWhenFound) {
  for (const std::string_view d : WellKnownTestCards()) {
    const std::vector<Finding> got = ScanLine(GetParam(), d, kCardsOnly);
    ASSERT_EQ(got.size(), 1u) << d;
    EXPECT_EQ(got[0].type, "PAN") << d;
    EXPECT_TRUE(got[0].testCard) << d;
  }
}

}  // namespace
}  // namespace kestrune
