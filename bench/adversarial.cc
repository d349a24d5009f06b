// Lines at the corners of the matching rules, hand-written and random.

#include <string>
#include <vector>

#include "corpus.h"
#include "text_pieces.h"

namespace kestrune::bench {
namespace {

// The separator goes in before each index that is a non-zero multiple of four, so none leads or
// trails. Sixteen digits come out as 4-4-4-4, fifteen as 4-4-4-3 and nineteen as 4-4-4-4-3. The
// separator may be longer than one byte, which is how the double-separator lines are made.
std::string Grouped(const std::string& d, const std::string& sep) {
  std::string out;
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (i > 0 && i % 4 == 0) out += sep;
    out += d[i];
  }
  return out;
}

// The count is a number of copies, not of bytes: "1 " taken 40 times is 80 bytes. Zero or a
// negative count gives an empty string.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

std::vector<std::string> AdversarialLines() {
  // Each helper that is given this generator advances its one state. Adding or removing a draw
  // here therefore changes the numbers drawn after it, down to the long mixed line at the end.
  Rng rng(7);
  const std::string visa = CardNumber(rng, "4", 16);
  const std::string amex = CardNumber(rng, "37", 15);
  const std::string mc2 = CardNumber(rng, "2221", 16);
  const std::string disc19 = CardNumber(rng, "6011", 19);
  const std::string rupay = CardNumber(rng, "60", 16);
  const std::string maestro12 = CardNumber(rng, "6759", 12);
  // The declarators are evaluated in order, so a1 takes the earlier draws and a2 the later ones.
  const std::string a1 = AadhaarNumber(rng), a2 = AadhaarNumber(rng);
  // Splits the twelve digits 4-4-4; the last substr has no length and takes the remaining four.
  const std::string a1g = a1.substr(0, 4) + " " + a1.substr(4, 4) + " " + a1.substr(8);
  const std::string a2h = a2.substr(0, 4) + "-" + a2.substr(4, 4) + "-" + a2.substr(8);
  // Fixed literals that draw nothing from rng. Both have ten digits, and the entry with an inner
  // space cuts m1 into 98765 and 43210.
  const std::string m1 = "9876543210", m2 = "7012345678";
  const std::string kLongS = "\xC5\xBF";       // U+017F, folds to s
  const std::string kKelvin = "\xE2\x84\xAA";  // U+212A, folds to k
  const std::string kEAcute = "\xC3\xA9";      // a valid two-byte letter
  // No entry draws from rng, so one can be added or removed without changing the random line built
  // below. Two spellings matter here. A NUL needs std::string("\0", 1), because a plain literal
  // would end at it. A hex escape takes in every hex digit that follows, so "\xFF" stands in its
  // own literal before text that starts with a digit or a letter from A to F.
  std::vector<std::string> v = {
      // Card numbers: groups, double separators, joined short groups, long runs.
      visa,
      Grouped(visa, " "),
      Grouped(visa, "-"),
      Grouped(visa, "  "),
      Grouped(visa, " -"),
      Grouped(visa, " ") + " 123",
      "12 " + Grouped(visa, " "),
      "123-" + visa,
      visa + visa,
      visa + "1234",
      Repeat("4", 20),
      Repeat("1234567890", 4),
      maestro12,
      "x" + visa + "y",
      amex,
      Grouped(amex, " "),
      mc2,
      disc19,
      Grouped(disc19, "-"),
      rupay,
      visa + "\r",
      "\xEF\xBC\x94" + visa.substr(1),
      visa.substr(0, 8) + "\xFF" + visa.substr(8),
      visa.substr(0, 8) + std::string("\0", 1) + visa.substr(8),
      Repeat("1 ", 40),
      Repeat("4-", 30) + "4",
      // Mobile numbers: consumed delimiters, prefixes, inner spaces.
      m1 + "," + m2,
      m1 + ", " + m2,
      m1 + " " + m2,
      m1 + "\xFF" + m2,
      m1 + kEAcute + m2,
      m1 + kEAcute + "," + m2,
      m1 + "," + m2 + "," + m1 + "," + m2,
      "91" + m1,
      "+91 " + m1,
      "+91-" + m1,
      m1.substr(0, 5) + " " + m1.substr(5),
      "5876543210",
      std::string("\0", 1) + m1 + std::string("\0", 1),
      "\xFF" + m1 + "\xFF",
      m1 + "\r",
      m1 + "\xC3",
      "\xE2\x82" + m1,
      Repeat(m1 + ",", 50),
      // Aadhaar numbers.
      a1,
      a1g,
      a2h,
      a1g + "," + a2h,
      a1g + ", " + a2h,
      a1 + "," + a2,
      a1 + " " + a2,
      a1.substr(0, 4) + " " + a1.substr(4),
      a1.substr(0, 8) + "-" + a1.substr(8),
      a1.substr(0, 4) + "  " + a1.substr(4, 4) + " " + a1.substr(8),
      Grouped(visa, " "),
      "0" + a1.substr(1),
      a1g + " " + a2h + " " + a1g,
      "\xFF" + a1 + "\xFF",
      // CVV near keywords, with folded letters and glued words.
      "CVV 123",
      "cvv2: 1234",
      "CVC 999",
      "cvvs 123",
      "Card Verification 123",
      "security code 4321",
      kLongS + "ecurity code 123",
      "x" + kLongS + "ecurity code 123",
      "SECURITY CODE\t123",
      "card  verification 123",
      "cvv",
      "12345 cvv 12",
      Grouped(visa, " ") + " cvv 123",
      kKelvin + "cvv 123",
      "cvv" + kKelvin + " 123",
      "123 before the cvv",
      "cvc2=0042",
      "the_cvv 123",
      "CVV2 12\xFF"  // NOLINT(bugprone-suspicious-missing-comma): split so that \xFF ends
      "345\xFF",
      // E-mail addresses.
      "a@b.co",
      "ab@example.com",
      "abc@example.com",
      ".x@c.com",
      "a@b.com.x@c.com",
      "user@host_1.com",
      "a@b.c",
      "a@b.cc_",
      "foo@bar.baz9",
      "x@-.ab",
      "x@..ab",
      "name@domain.com.",
      "@example.com",
      "a@@b.com",
      "a.@b.com",
      "-a@b.com",
      kEAcute + "a@b.com",
      "\xFF"
      "a@b.com",
      "a@b.com\xFF",
      "mailto:john.smith@example.co.in,jane@x.org",
      "x_y%z+w-v@sub-domain.example.travel",
      "a@b.cd.ef.gh",
      "a@b.c1.de",
      "a@1.2.34",
      "first.last@example.com;second@example.org second@",
      "_@x.yz",
      "%@x.yz",
      // Tax PANs.
      "ABCPE1234F",
      "abcpe1234f",
      "ABCXE1234F",
      "ABCPE1234F1",
      "XABCPE1234F",
      "ABCPE1234F_",
      "ABCPE12345F",
      "ABCPE1234FABCPE1234F",
      "ABCPE1234F ABCPE1234F",
      "ABCPE1234F,ABCTE9999Z",
      "\xFF"
      "ABCPE1234F\xFF",
      // Passport numbers.
      "passport K1234567",
      "K1234567",
      "PASSPORT: k1234567",
      "pa" + kLongS + kLongS + "port K1234567",
      "PA" + kLongS + "SPORT A7654321",
      "passports: A1234567, B7654321",
      "passport K12345678",
      "passport XK1234567",
      "passport K1234567_",
      "K1234567 passport",
      "Passport:Z9999999",
      "pas" + kKelvin + "port K1234567",
      // Track data.
      "%B" + visa + "^DOE/JOHN^2512101000000000?",
      ";" + visa + "=25121010000000000000?",
      "%B" + visa + "^DOE/JOHN^2512101?;" + visa + "=2512101?",
      "%B" + visa + "^\xFF\xFE^2512",
      "%B" + visa + "^" + kEAcute + "^2512",
      "%A123456789012^ab^1234",
      ";123456789012=1234?",
      ";12345678901=1234?",
      "%B" + visa + "^?x^2512",
      "%B" + visa + "^ab^123",
  };
  // Very long lines.
  v.push_back(Repeat("9", 50000));
  // One copy is 57 bytes, so this single line is 114,000 bytes. Each copy holds a 10-digit number,
  // a grouped 16-digit number and a 13-digit one, which puts thousands of digit runs on one line.
  v.push_back(Repeat("log line " + m1 + " " + Grouped(visa, " ") + " ts=1710238532123 ", 2000));
  std::string mixed;
  // Of the 4000 rounds, 572 have an index divisible by 7 and take the twelve-digit identity
  // number; the other 3428 take a mobile number. A passport number follows in 308 rounds, and
  // round 0 gets both extras.
  for (int i = 0; i < 4000; ++i) {
    // The closing space of each round keeps its last number apart from the next sentence.
    mixed += Sentence(rng, 3, 9) + " " + (i % 7 == 0 ? AadhaarWritten(rng) : MobileWritten(rng)) +
             (i % 13 == 0 ? " passport " + PassportNo(rng) : "") + " ";
  }
  v.push_back(mixed);
  return v;
}

// Tokens are glued together with nothing between them, so a separator appears just where a token
// brings one. That lets numbers, keywords and stray bytes touch in ways nobody would write by
// hand.
std::string RandomAdversarialText(std::uint64_t seed, std::size_t lines) {
  Rng rng(seed);
  // Picks are uniform over the entries, so a repeated entry is a weight: a single space is three
  // times as likely as a hyphen, and "@" twice as likely. The table is built on the first call and
  // only read afterwards.
  static const std::vector<std::string> kTokens = {
      " ",
      " ",
      " ",
      "-",
      "  ",
      " -",
      ",",
      ".",
      ":",
      "/",
      "_",
      "@",
      "@",
      "%",
      "^",
      ";",
      "=",
      "?",
      "+91 ",
      "A",
      "B",
      "K",
      "Z",
      "ABC",
      "PE",
      "x",
      "cvv",
      "CVV2",
      "cvc",
      "card verification",
      "security code",
      "\xC5\xBF"  // NOLINT(bugprone-suspicious-missing-comma)
      "ecurity code",
      "passport",
      "PASSPORT",
      "pa\xC5\xBF\xC5\xBFport",
      "\xE2\x84\xAA",
      "\xC5\xBF",
      "\xFF",
      "\xC3",
      "\xE2\x84",
      "\xED\xA0\x80",
      "\xC0\xAF",
      "\xC3\xA9",
      std::string("\0", 1),
      "\r",
      "\t",
      "\xEF\xBC\x94",
      "com",
      "in",
      ".co",
      "example"};
  std::string out;
  for (std::size_t l = 0; l < lines; ++l) {
    // The line feed goes before each line but the first, so n lines have n - 1 joining feeds and
    // the text does not end in one. Zero lines give an empty string.
    if (l > 0) out += '\n';
    // One line in 50 may grow to 400 tokens, the rest to 30. The lower bound of 1 means that each
    // line gets at least one token.
    const int tokens = static_cast<int>(rng.Range(1, rng.Chance(1, 50) ? 400 : 30));
    for (int t = 0; t < tokens; ++t) {
      // Of ten equally likely values, three give a raw digit run, one a generated identifier, one
      // an e-mail address and five a token from the table.
      switch (rng.Below(10)) {
        case 0:
        case 1:
        case 2: {
          // The lengths 4, 10 and 12 are listed twice, so each comes up in 2 of 18 runs and the
          // other lengths in 1 of 18.
          static const int kLens[] = {1,  2,  3,  4,  4,  5,  7,  8,  10,
                                      10, 11, 12, 12, 13, 15, 16, 19, 20};
          const int n = kLens[rng.Below(sizeof kLens / sizeof kLens[0])];
          std::string d(1, static_cast<char>('0' + rng.Below(10)));
          // Half the runs get a new first digit from 6 to 9. Together with the uniform draw above,
          // a run starts with one of these in 7 cases of 10.
          if (rng.Chance(1, 2)) d[0] = static_cast<char>('6' + rng.Below(4));
          while (static_cast<int>(d.size()) < n) d += static_cast<char>('0' + rng.Below(10));
          out += d;
          break;
        }
        case 3:
          // Six equally likely generators share one tenth of the tokens, so each supplies about
          // one token in 60.
          switch (rng.Below(6)) {
            case 0:
              out += AnyBrandCard(rng);
              break;
            case 1:
              out += CardWritten(rng);
              break;
            case 2:
              out += AadhaarWritten(rng);
              break;
            case 3:
              out += MobileWritten(rng);
              break;
            case 4:
              out += TaxPan(rng);
              break;
            default:
              out += PassportNo(rng);
              break;
          }
          break;
        case 4:
          out += EmailFor(rng, FirstName(rng), LastName(rng));
          break;
        default:
          out += rng.Pick(kTokens);
          break;
      }
    }
  }
  return out;
}

}  // namespace kestrune::bench
