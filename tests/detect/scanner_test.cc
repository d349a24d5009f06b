#include "detect/scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expect.h"

namespace kestrune {
namespace {

struct LineCase {
  std::string line;
  std::vector<Finding> want;
};

class ScanLineTest : public testing::TestWithParam<Scanner> {
 protected:
  std::vector<Finding> ScanLine(std::string_view line, Options options) {
    return kestrune::ScanLine(GetParam(), line, options);
  }
  void ExpectFindings(const std::vector<LineCase>& cases, Options options) {
    for (const LineCase& c : cases) {
      EXPECT_EQ(ScanLine(c.line, options), c.want) << "line: " << Shown(c.line);
    }
  }
};

INSTANTIATE_TEST_SUITE_P(BothScanners, ScanLineTest, testing::ValuesIn(kScanners), ScannerName);

const Finding kVisa16 = TestCardPan("Visa", "411111 •••••• 1111");
const Finding kMc16 = TestCardPan("Mastercard", "555555 •••••• 4444");

TEST_P(ScanLineTest, Track) {
  ExpectFindings(
      {
          {";4111111111111111=2512101?", {Track(), kVisa16}},
          {"%B4111111111111111^DOE/JOHN^2512101000?", {Track(), kVisa16}},
          // Both tracks on one line: one TRACK, then each track's card number.
          {"%B4111111111111111^DOE/JOHN^2512101000?;5555555555554444=2512101?",
           {Track(), kVisa16, kMc16}},
          {";4111111111111111=2512101", {kVisa16}},    // no closing "?"
          {"%B4111111111111111^J^2512", {kVisa16}},    // name of one character
          {"%C4111111111111111^DOE^2512", {kVisa16}},  // format code not A or B
          {"%A411111111111^DOE^0000", {Track()}},      // 12 digits: a track, no card
      },
      kCardsOnly);
}

TEST_P(ScanLineTest, Cvv) {
  ExpectFindings(
      {
          {"CVV 123", {Cvv("•••")}},
          {"cvv2: 1234", {Cvv("••••")}},
          {"Cvc 123", {Cvv("•••")}},
          {"CVC2=123", {Cvv("•••")}},
          {"Card Verification 123", {Cvv("•••")}},
          {"security code 123", {Cvv("•••")}},
          {"123 is the cvv", {Cvv("•••")}},  // before the keyword
          {"cvv 12345 678", {Cvv("•••")}},   // five digits are no group
          {"cvv 123 4567", {Cvv("•••")}},    // once per line
          {"cvv\n123", {Cvv("•••")}},        // a line break is a delimiter
          {"cvvs 123", {}},                  // keyword glued to letters
          {"xcvv 123", {}},
          {"cvv123", {}},  // keyword glued to digits
          {"cvv 12", {}},
          {"cvv none", {}},
          {"123 only", {}},
          {"card 4111 1111 1111 1111 cvv 123", {kVisa16, Cvv("••••")}},
      },
      kCardsOnly);
}

TEST_P(ScanLineTest, Email) {
  ExpectFindings(
      {
          {"mail a@example.com now", {Email("••@example.com")}},
          {"ab@x.io, abc@x.io", {Email("ab@x.io"), Email("ab•@x.io")}},
          {"<first.last+tag@example.co.in>.", {Email("fi••••••••••••@example.co.in")}},
          {"user@localhost", {}},
          {"@example.com", {}},
      },
      kPiiOnly);
}

TEST_P(ScanLineTest, Aadhaar) {
  const Finding a2346 = Aadhaar("••••••••2346");
  ExpectFindings(
      {
          {"234123412346", {a2346}},
          {"2341 2341 2346", {a2346}},
          {"2341-2341-2346", {a2346}},
          {"id:2341 23412346;", {a2346}},
          // A single comma is taken by the first match's trailing delimiter.
          {"234123412346,987654321096", {a2346}},
          {"234123412346, 987654321096", {a2346, Aadhaar("••••••••1096")}},
          {"123456789014", {}},     // Verhoeff-valid, first digit 1
          {"098765432106", {}},     // Verhoeff-valid, first digit 0
          {"234123412347", {}},     // Verhoeff fails
          {"2341  2341 2346", {}},  // two separators
          {"2341234123461", {}},    // 13 digits
          // The first three groups of a card number written in groups.
          {"4321 4321 4321 0002", {Aadhaar("••••••••4321")}},
          {"4321432143210002", {}},
      },
      kPiiOnly);
  EXPECT_EQ(ScanLine("4321 4321 4321 0002", kBoth),
            (std::vector<Finding>{Pan("Visa", "432143 •••••• 0002"), Aadhaar("••••••••4321")}));
}

TEST_P(ScanLineTest, Phone) {
  const Finding p3210 = Phone("••••••3210");
  ExpectFindings(
      {
          {"9876543210", {p3210}},
          {"call 9876543210.", {p3210}},
          {"6000000000", {Phone("••••••0000")}},
          {"9876543210,9876543211", {p3210}},
          {"9876543210 9876543211", {p3210}},
          {"9876543210, 9876543211", {p3210, Phone("••••••3211")}},
          {"+919876543210", {}},  // prefix attached: 12 digits
          {"+91 9876543210", {p3210}},
          {"+91-9876543210", {p3210}},
          {"98765 43210", {}},
          {"5876543210", {}},
          {"98765432101", {}},
          {"9876543210\r", {p3210}},
          // A value with line breaks is one unit; "^" is only its start.
          {"9876543210\n9876543211", {p3210}},
          {"9876543210\n\n9876543211", {p3210, Phone("••••••3211")}},
      },
      kPiiOnly);
}

TEST_P(ScanLineTest, TaxPanAndPassport) {
  const Finding tax = TaxPan("AB•••••34F");
  const Finding a567 = Passport("A••••567");
  ExpectFindings(
      {
          {"PAN ABCPE1234F", {tax}},
          {"AAAAA1111A,BBBTB2222B", {TaxPan("AA•••••11A"), TaxPan("BB•••••22B")}},
          {"abcpe1234f", {}},
          {"ABCDE1234F", {}},  // fourth letter not allowed
          {"XABCPE1234F", {}},
          {"ABCPE1234F_", {}},
          {"passport A1234567", {a567}},
          {"A1234567", {}},
          {"Passports: A1234567, B7654321", {a567, Passport("B••••321")}},
          {"A1234567 (PASSPORT)", {a567}},
          {"passport a1234567", {}},
          {"passport A12345678", {}},
          {"passport AB1234567", {}},
          {"pass port A1234567", {}},
      },
      kPiiOnly);
}

// The word patterns fold case the Unicode way: the long s (U+017F) is an s.
// "\b" stays ASCII, and the long s is no word character, so a keyword that
// begins with it needs a word character right before it to stand at a boundary.
TEST_P(ScanLineTest, UnicodeCaseFolding) {
  ExpectFindings(
      {
          {"pa\xc5\xbf\xc5\xbfport A1234567", {Passport("A••••567")}},
          {"PA\xc5\xbfSPORT: A1234567", {Passport("A••••567")}},
          {"x\xc5\xbf"
           "ecurity code 123",
           {Cvv("•••")}},
          {"\xc5\xbf"
           "ecurity code 123",
           {}},
          {"\xc5\xbf"
           "ECURITY CODE 123",
           {}},
      },
      kBoth);
}

TEST_P(ScanLineTest, InvalidUtf8BytesAreNonWordCharacters) {
  ExpectFindings(
      {
          {"\xff"
           "9876543210"
           "\xff",
           {Phone("••••••3210")}},
          // A surrogate's three bytes are three characters: the first closes
          // one number, the next opens another.
          {"9876543210\xed\xa0\x80"
           "9876543211",
           {Phone("••••••3210"), Phone("••••••3211")}},
          {"\xe2\x80"
           "9876543210",
           {Phone("••••••3210")}},
          {"caf\xc3\xa9 \xfe"
           "9876543210",
           {Phone("••••••3210")}},
          {"\xc3\xa9"
           "9876543210"
           "\xc3\xa9",
           {Phone("••••••3210")}},
          {"cvv\xff"
           "123\xfe",
           {Cvv("•••")}},
          {"\xff"
           "cvv"
           "\xfe"
           "123",
           {Cvv("•••")}},
          {"\x80"
           "ab@x.io"
           "\x80",
           {Email("ab@x.io")}},
          {"passport\xff"
           "A1234567\xff",
           {Passport("A••••567")}},
          {"\xff"
           "4111111111111111\xff",
           {kVisa16}},
          {"\xc0"
           "2341 2341 2346"
           "\xc1",
           {Aadhaar("••••••••2346")}},
          // In a track name each invalid byte is one character; é is one too.
          {"%B4111111111111111^\xff\xfe^2512", {Track(), kVisa16}},
          {"%B4111111111111111^\xff^2512", {kVisa16}},
          {"%B4111111111111111^\xc3\xa9^2512", {kVisa16}},
      },
      kBoth);
}

// Findings come in detector order, not in the order they stand in the line.
const std::string kRichLine =
    "passport A1234567 | ABCPE1234F | 9876543210 | 2341 2341 2346 | ab@x.io | cvv | "
    "5555555555554444 | ;4111111111111111=2512101?";

TEST_P(ScanLineTest, DetectorOrderAndSwitches) {
  const std::vector<Finding> cards = {Track(), kMc16, kVisa16, Cvv("••••")};
  const std::vector<Finding> pii = {Email("ab@x.io"), Aadhaar("••••••••2346"), Phone("••••••3210"),
                                    TaxPan("AB•••••34F"), Passport("A••••567")};
  std::vector<Finding> both = cards;
  both.insert(both.end(), pii.begin(), pii.end());

  EXPECT_EQ(ScanLine(kRichLine, kBoth), both);
  EXPECT_EQ(ScanLine(kRichLine, kCardsOnly), cards);
  EXPECT_EQ(ScanLine(kRichLine, kPiiOnly), pii);
  EXPECT_EQ(ScanLine(kRichLine, Options{}), std::vector<Finding>{});
}

}  // namespace
}  // namespace kestrune
