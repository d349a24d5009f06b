// The random generator and valid identifiers (card numbers, Aadhaar numbers).

#include <string>
#include <utility>
#include <vector>

#include "corpus.h"

namespace kestrune::bench {

// Builds random digit strings that pass their check-digit tests. Rng::Next steps a 64-bit state
// and mixes it (SplitMix64), so equal states give equal sequences. The number builders start from
// a prefix or first digit, fill up with random digits and append one digit computed from all
// before it: Luhn for cards, Verhoeff for Aadhaar numbers.
std::uint64_t Rng::Next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

namespace {

char LuhnCheckDigit(const std::string& body) {
  int sum = 0;
  // The check digit will be rightmost, so the rightmost digit of body is doubled.
  for (std::size_t i = 0; i < body.size(); ++i) {
    int v = body[body.size() - 1 - i] - '0';
    if (i % 2 == 0) {
      v *= 2;
      // Same as adding the two digits of the product: 16 becomes 7, which is 1 + 6.
      if (v > 9) v -= 9;
    }
    sum += v;
  }
  // The outer remainder turns 10 into 0 when sum is a multiple of 10. For body 18 the sum is 7 + 1
  // = 8, so the digit is 2.
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

constexpr int kVerhoeffD[10][10] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 0, 6, 7, 8, 9, 5},
                                    {2, 3, 4, 0, 1, 7, 8, 9, 5, 6}, {3, 4, 0, 1, 2, 8, 9, 5, 6, 7},
                                    {4, 0, 1, 2, 3, 9, 5, 6, 7, 8}, {5, 9, 8, 7, 6, 0, 4, 3, 2, 1},
                                    {6, 5, 9, 8, 7, 1, 0, 4, 3, 2}, {7, 6, 5, 9, 8, 2, 1, 0, 4, 3},
                                    {8, 7, 6, 5, 9, 3, 2, 1, 0, 4}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}};
constexpr int kVerhoeffP[8][10] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 5, 7, 6, 2, 8, 3, 0, 9, 4},
                                   {5, 8, 0, 3, 7, 9, 6, 1, 4, 2}, {8, 9, 1, 6, 0, 4, 3, 5, 2, 7},
                                   {9, 4, 5, 3, 1, 2, 6, 8, 7, 0}, {4, 2, 8, 6, 5, 7, 3, 9, 0, 1},
                                   {2, 7, 9, 3, 8, 0, 6, 4, 1, 5}, {7, 0, 4, 6, 9, 1, 3, 2, 5, 8}};
// The digit that takes a running value back to 0: kVerhoeffD[c][kVerhoeffInv[c]] is 0 for every c.
constexpr int kVerhoeffInv[10] = {0, 4, 3, 2, 1, 5, 6, 7, 8, 9};

struct Brand {
  std::vector<std::string> prefixes;
  std::vector<int> lengths;
};

const std::vector<Brand>& Brands() {
  static const std::vector<Brand> kBrands = {
      {{"4"}, {13, 16, 19}},                                                   // Visa
      {{"34", "37"}, {15}},                                                    // American Express
      {{"51", "52", "53", "54", "55", "2221", "2300", "2699", "2720"}, {16}},  // Mastercard
      {{"6011", "65", "644", "649"}, {16, 17, 18, 19}},                        // Discover
      {{"36", "38", "39", "300", "305"}, {14}},                                // Diners Club
      {{"3528", "3589"}, {16}},                                                // JCB
      {{"60", "81", "82", "5085", "5089"}, {16}},                              // RuPay
      {{"5018", "5020", "5038", "6304", "6759", "6763"}, {13, 16, 19}},        // Maestro
  };
  return kBrands;
}

}  // namespace

// prefix must be digits and shorter than length: it is not cut, so a longer one gives a longer
// number.
std::string CardNumber(Rng& rng, const std::string& prefix, int length) {
  std::string body = prefix;
  while (static_cast<int>(body.size()) < length - 1) body += static_cast<char>('0' + rng.Below(10));
  return body + LuhnCheckDigit(body);
}

std::string AnyBrandCard(Rng& rng) {
  const Brand& b = rng.Pick(Brands());
  return CardNumber(rng, rng.Pick(b.prefixes), rng.Pick(b.lengths));
}

char VerhoeffCheckDigit(const std::string& digits) {
  int c = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Row 0 of kVerhoeffP belongs to the check digit still to come, hence i + 1. For 236, c goes
    // 3, 1, 2, and the inverse of 2 gives the digit 3.
    c = kVerhoeffD[c][kVerhoeffP[(i + 1) % 8][digits[digits.size() - 1 - i] - '0']];
  }
  return static_cast<char>('0' + kVerhoeffInv[c]);
}

std::string AadhaarNumber(Rng& rng) {
  // The first digit is 2 to 9; ten more and the check digit make twelve.
  std::string body(1, static_cast<char>('2' + rng.Below(8)));
  while (body.size() < 11) body += static_cast<char>('0' + rng.Below(10));
  return body + VerhoeffCheckDigit(body);
}

}  // namespace kestrune::bench
