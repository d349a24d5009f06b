/*
 * Checks card detection from the inside out: first the brand chosen for a digit string, then the
 * Luhn and Verhoeff checksums, and last whole lines through the scanners, where candidate
 * splitting, brand, length and Luhn must all work together. The tests are tables of input and
 * expected result. The line test runs once per entry of kScanners, so the fast and reference
 * scanners answer to the same table. It compares complete finding lists, so a missing, extra,
 * misordered or wrongly masked finding fails.
 */
#include "detect/card.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "detect/checksum.h"
#include "expect.h"

namespace kestrune {
namespace {

/// prefix followed by zeros up to n digits.
std::string Digits(std::string prefix, std::size_t n) {
  // Digits("34", 15) gives 34 and thirteen zeros. The prefix must not be longer than n, because
  // resize would then cut it short instead of padding it.
  prefix.resize(n, '0');
  return prefix;
}

// BrandOf looks at prefix and length alone: 4 followed by fifteen zeros fails Luhn and is still
// "Visa" here. An empty string means no brand. Order matters where prefixes overlap: 6011 at 16
// digits also fits RuPay's 60 but must come out as Discover, while 6012 falls through to RuPay.
TEST(BrandTest, RulesInOrderWithTheirLengths) {
  struct Case {
    std::string d;
    std::string want;
  };
  // Most rows sit on an edge of a rule. For Mastercard's upper range, "2221" padded to 16 digits
  // starts with 222100, the lowest prefix accepted, and 222099 is just below it; 272099 is the
  // highest and 272100 just above. Lengths are probed the same way: Maestro's 5018 matches at 12
  // and 19 digits but not at 11 or 20.
  const Case cases[] = {
      {Digits("4", 13), "Visa"},
      {Digits("4", 16), "Visa"},
      {Digits("4", 19), "Visa"},
      {Digits("4", 12), ""},
      {Digits("4", 14), ""},
      {Digits("4", 15), ""},
      {Digits("4", 18), ""},
      {Digits("34", 15), "American Express"},
      {Digits("37", 15), "American Express"},
      {Digits("37", 16), ""},
      {Digits("35", 15), ""},
      {Digits("51", 16), "Mastercard"},
      {Digits("55", 16), "Mastercard"},
      {Digits("55", 15), ""},
      {Digits("50", 16), ""},
      {Digits("56", 16), ""},
      {Digits("222100", 16), "Mastercard"},
      {Digits("222099", 16), ""},
      {Digits("2221", 16), "Mastercard"},
      {Digits("2720", 16), "Mastercard"},
      {Digits("272099", 16), "Mastercard"},
      {Digits("272100", 16), ""},
      {Digits("2221", 15), ""},
      {Digits("2221", 17), ""},
      {Digits("6011", 16), "Discover"},  // before RuPay's 60
      {Digits("6011", 19), "Discover"},
      {Digits("6011", 15), ""},
      {Digits("65", 16), "Discover"},
      {Digits("65", 19), "Discover"},
      {Digits("65", 20), ""},
      {Digits("644", 17), "Discover"},
      {Digits("649", 18), "Discover"},
      {Digits("643", 16), ""},
      {Digits("36", 14), "Diners Club"},
      {Digits("38", 14), "Diners Club"},
      {Digits("39", 14), "Diners Club"},
      {Digits("300", 14), "Diners Club"},
      {Digits("305", 14), "Diners Club"},
      {Digits("306", 14), ""},
      {Digits("36", 16), ""},
      {Digits("35", 16), "JCB"},
      {Digits("35", 19), ""},
      {Digits("6012", 16), "RuPay"},
      {Digits("60", 16), "RuPay"},
      {Digits("60", 17), ""},
      {Digits("81", 16), "RuPay"},
      {Digits("82", 16), "RuPay"},
      {Digits("80", 16), ""},
      {Digits("5085", 16), "RuPay"},
      {Digits("5089", 16), "RuPay"},
      {Digits("5084", 16), ""},
      {Digits("5085", 17), ""},
      {Digits("5018", 12), "Maestro"},
      {Digits("5018", 19), "Maestro"},
      {Digits("5018", 11), ""},
      {Digits("5018", 20), ""},
      {Digits("5020", 16), "Maestro"},
      {Digits("5038", 16), "Maestro"},
      {Digits("6304", 13), "Maestro"},
      {Digits("6759", 16), "Maestro"},
      {Digits("6761", 16), "Maestro"},
      {Digits("6763", 16), "Maestro"},
      {Digits("6760", 16), ""},
      {Digits("6", 3), ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BrandOf(c.d), c.want) << "brandOf(" << c.d << ")";
  }
}

// Luhn doubles every second digit from the right, takes 9 off a result above 9, and wants a sum
// divisible by 10. For 79927398713 the terms from the right are 3, 2, 7, 7, 9, 6, 7, 4, 9, 9, 7,
// which add up to 70; ending in 0 instead of 3 gives 67 and fails.
TEST(ChecksumTest, Luhn) {
  struct Case {
    std::string d;
    bool want;
  };
  // Odd and even lengths both appear, since doubling has to be counted from the right end and not
  // from the left. A lone "0" passes, so length is not this function's concern; a letter among the
  // digits makes the number invalid rather than being skipped.
  const Case cases[] = {
      {"79927398713", true},
      {"79927398710", false},
      {"4111111111111111", true},
      {"4111111111111112", false},
      {"4111111111111121", false},  // a transposition
      {"378282246310005", true},
      {"30569309025904", true},
      {"2221000000000009", true},
      {"4111111111111111110", true},
      {"0", true},
      {"4111a11111111111", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LuhnValid(c.d), c.want) << "luhnValid(" << c.d << ")";
}

// Verhoeff permutes each digit by its place from the right and folds the results together with a
// multiplication table; the number is valid when the running value ends at 0. For 2363, read from
// the right, that value goes 3, 1, 4, 0. The row ending in 64 is 234123412346 with its last two
// digits swapped.
TEST(ChecksumTest, Verhoeff) {
  struct Case {
    std::string d;
    bool want;
  };
  const Case cases[] = {
      {"2363", true},
      {"2364", false},
      {"123451", true},
      {"234123412346", true},
      {"234123412347", false},
      {"234123412364", false},
      {"987654321096", true},
      {"432143214321", true},
      {"411111111111", false},
      {"919876543210", false},
      {"2x63", false},
      // A 6, 7 or 8 five places from the right goes through the fifth row of
      // the permutation table: 6 stays 6, 7 becomes 8, 8 becomes 7.
      {"234123461233", true},
      {"234123461234", false},
      {"555555585556", true},
      {"987654361013", true},
      {"913909960301", true},
      {"913909960302", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VerhoeffValid(c.d), c.want) << "verhoeffValid(" << c.d << ")";
  }
}

// Both schemes catch every change of a single digit; Verhoeff also catches
// every swap of two neighbouring different digits.
TEST(ChecksumTest, SingleDigitErrorsAreCaught) {
  const std::string verhoeffValidNumbers[] = {
      "526018159089", "301661318609", "913909960301", "824628194821", "199351819091",
      "378657975434", "231948757490", "118625276012", "234123412346", "987654321096",
      // Every digit at every position:
      "000000000003", "111111111115", "222222222227", "333333333333", "444444444445",
      "555555555551", "666666666666", "777777777775", "888888888887", "999999999999"};
  // Lengths 16, 15, 19 and 11 put the leading digit in both a doubled and an undoubled place.
  const std::string luhnValidNumbers[] = {"4111111111111111", "378282246310005",
                                          "6011123456789012348", "79927398713"};
  for (const std::string& valid : verhoeffValidNumbers) {
    // The starting number has to be valid, or the rejections below would prove nothing; ASSERT
    // therefore ends the test here.
    ASSERT_TRUE(VerhoeffValid(valid)) << valid;
    for (std::size_t i = 0; i < valid.size(); ++i) {
      for (char digit = '0'; digit <= '9'; ++digit) {
        std::string changed = valid;
        changed[i] = digit;
        // One of the ten digits is the one already there, which leaves the valid number unchanged,
        // so nine real changes are tried per position.
        if (changed != valid) {
          EXPECT_FALSE(VerhoeffValid(changed)) << changed;
        }
      }
      // The last digit has no right neighbour, and swapping two equal digits gives back the same
      // valid number, so both cases are skipped.
      if (i + 1 < valid.size() && valid[i] != valid[i + 1]) {
        std::string swapped = valid;
        std::swap(swapped[i], swapped[i + 1]);
        EXPECT_FALSE(VerhoeffValid(swapped)) << swapped;
      }
    }
  }
  // Swaps are not tried for Luhn because it misses one kind: 09 and 90 both add 9 to the sum, as a
  // doubled 9 becomes 18 and then 9.
  for (const std::string& valid : luhnValidNumbers) {
    ASSERT_TRUE(LuhnValid(valid)) << valid;
    for (std::size_t i = 0; i < valid.size(); ++i) {
      for (char digit = '0'; digit <= '9'; ++digit) {
        std::string changed = valid;
        changed[i] = digit;
        if (changed != valid) {
          EXPECT_FALSE(LuhnValid(changed)) << changed;
        }
      }
    }
  }
}

class CardCheckTest : public testing::TestWithParam<Scanner> {};

// ScannerName turns the parameter into the test name's suffix, Fast or Reference, so a failure
// tells which scanner broke.
INSTANTIATE_TEST_SUITE_P(BothScanners, CardCheckTest, testing::ValuesIn(kScanners), ScannerName);

TEST_P(CardCheckTest, CandidatesCountBrandAndLuhn) {
  struct Case {
    std::string line;
    std::vector<Finding> want;
  };
  // The mask keeps the first six and last four digits with one bullet for each digit between, so
  // 16 digits give six bullets and 19 give nine.
  const Finding visa16 = TestCardPan("Visa", "411111 •••••• 1111");
  // A joined group changes the outcome through different checks: "4111111111111111 123" becomes 19
  // digits with a Visa prefix and length but a Luhn sum of 35, while "123 4111111111111111" begins
  // with no known brand. In a run of 30 digits the first 19 form one candidate and the 11 left
  // over are too few for a second. The split literal around \x91 keeps the following 111 from
  // being read as part of the hex escape.
  const Case cases[] = {
      {"4111111111111111", {visa16}},
      {"4111 1111 1111 1111", {visa16}},
      {"4111-1111-1111-1111", {visa16}},
      {"4111 1111-1111 1111", {visa16}},
      {"ref4111111111111111x", {visa16}},  // no word boundary needed
      // Two separators in a row end a candidate; both sides are too short.
      {"4111  1111 1111 1111", {}},
      {"4111 -1111 1111 1111", {}},
      // A short group joined by one separator makes one longer candidate.
      {"4111111111111111 123", {}},
      {"123 4111111111111111", {}},
      {"4111111111111111, 123", {visa16}},
      // More than 19 digits: the first 19, then the rest from the 20th.
      {"4111111111111111110"
       "4111111111111111",
       {Pan("Visa", "411111 ••••••••• 1110"), visa16}},
      {"4111111111111111110"
       "41111111111",
       {Pan("Visa", "411111 ••••••••• 1110")}},
      {"630400000000", {}},         // Luhn-valid 12-digit Maestro
      {"411111111111116", {}},      // 15 digits beginning 4
      {"3530000000000000003", {}},  // 19 digits beginning 35
      {"4111111111111112", {}},     // one digit changed
      {"4222222222222", {TestCardPan("Visa", "422222 ••• 2222")}},
      {"378282246310005", {TestCardPan("American Express", "378282 ••••• 0005")}},
      {"5555555555554444", {TestCardPan("Mastercard", "555555 •••••• 4444")}},
      {"2221000000000009", {TestCardPan("Mastercard", "222100 •••••• 0009")}},
      {"2720990000000007", {Pan("Mastercard", "272099 •••••• 0007")}},
      {"2721000000000004", {}},
      {"2220990000000002", {}},
      {"6011000000000004", {Pan("Discover", "601100 •••••• 0004")}},
      {"6011123456789012348", {Pan("Discover", "601112 ••••••••• 2348")}},
      {"6012000000000003", {Pan("RuPay", "601200 •••••• 0003")}},
      {"5085000000000007", {Pan("RuPay", "508500 •••••• 0007")}},
      {"5084000000000008", {}},
      {"30569309025904", {TestCardPan("Diners Club", "305693 •••• 5904")}},
      {"3530111333300000", {TestCardPan("JCB", "353011 •••••• 0000")}},
      {"50180000000009", {Pan("Maestro", "501800 •••• 0009")}},
      {"paid 4111111111111111 then 5555-5555-5555-4444.",
       {visa16, TestCardPan("Mastercard", "555555 •••••• 4444")}},
      // Full-width digits are not digits.
      {"４１１１１１１１１１１１１１１１", {}},
      {"411111111111\xef\xbc\x91"
       "111",
       {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScanLine(GetParam(), c.line, kCardsOnly), c.want) << "line: " << Shown(c.line);
  }
}

}  // namespace
}  // namespace kestrune
