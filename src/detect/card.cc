#include "detect/card.h"

#include <utility>

#include "detect/checksum.h"
#include "detect/known_test_cards.h"
#include "detect/patterns.h"

namespace kestrune {
namespace {

/// The first `count` characters of d read as a decimal number, or -1 when one
/// of them is not a digit.
int Leading(std::string_view d, std::size_t count) {
  int v = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int digit = d[i] - '0';
    if (digit < 0 || digit > 9) return -1;
    v = v * 10 + digit;
  }
  return v;
}

}  // namespace

std::string_view BrandOf(std::string_view d) {
  // Every rule needs at least 12 digits, so the first six are always there;
  // each rule compares a prefix of one to six digits as a number.
  const std::size_t n = d.size();
  if (n < 12) return {};
  const int six = Leading(d, 6);
  if (six < 0) return {};
  const int one = six / 100000, two = six / 10000, three = six / 1000, four = six / 100;
  const bool n16to19 = n >= 16 && n <= 19;
  if (one == 4 && (n == 13 || n == 16 || n == 19)) return "Visa";
  if ((two == 34 || two == 37) && n == 15) return "American Express";
  if (two >= 51 && two <= 55 && n == 16) return "Mastercard";
  if (six >= 222100 && six <= 272099 && n == 16) return "Mastercard";
  if (four == 6011 && n16to19) return "Discover";
  if (two == 65 && n16to19) return "Discover";
  if (three >= 644 && three <= 649 && n16to19) return "Discover";
  if ((two == 36 || two == 38 || two == 39) && n == 14) return "Diners Club";
  if (three >= 300 && three <= 305 && n == 14) return "Diners Club";
  if (two == 35 && n == 16) return "JCB";
  if ((two == 60 || two == 81 || two == 82 || (four >= 5085 && four <= 5089)) && n == 16) {
    return "RuPay";
  }
  switch (four) {
    case 5018:
    case 5020:
    case 5038:
    case 6304:
    case 6759:
    case 6761:
    case 6762:
    case 6763:
      return n <= 19 ? "Maestro" : std::string_view{};
    default:
      return {};
  }
}

std::string StripNonDigits(std::string_view d) {
  std::string out;
  out.reserve(d.size());
  std::size_t kept = 0;  // start of the stretch not yet copied
  ForEachMatch<1>(kNonDigitPattern, d, [&](const re2::StringPiece* m) {
    const auto at = static_cast<std::size_t>(m[0].data() - d.data());
    out += d.substr(kept, at - kept);
    kept = at + m[0].size();
  });
  out += d.substr(kept);
  return out;
}

void CheckCards(std::string_view text, const std::string& source, const std::string& location,
                const FindingSink& sink) {
  ForEachMatch<1>(kCardCandidatePattern, text, [&](const re2::StringPiece* m) {
    const std::string d = StripNonDigits(PieceView(m[0]));
    if (d.size() < 13 || d.size() > 19) return;
    const std::string_view brand = BrandOf(d);
    if (brand.empty() || !LuhnValid(d)) return;
    Finding f = MakeFinding(kPanFinding, source, location);
    f.detail = brand;
    f.masked = MaskCard(d);
    f.testCard = IsWellKnownTestCard(d);
    sink(std::move(f));
  });
}

}  // namespace kestrune
