#include "detect/card.h"

#include <initializer_list>
#include <utility>

#include "detect/checksum.h"
#include "detect/patterns.h"

namespace kestrune {
namespace {

bool startsWithAny(std::string_view d, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view p : prefixes) {
    if (d.starts_with(p)) return true;
  }
  return false;
}

/// The first six digits of d read as a decimal number; d has at least six.
int firstSix(std::string_view d) {
  int v = 0;
  for (char c : d.substr(0, 6)) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

std::string_view brandOf(std::string_view d) {
  const std::size_t n = d.size();
  const bool n16to19 = n >= 16 && n <= 19;
  if (d.starts_with("4") && (n == 13 || n == 16 || n == 19)) return "Visa";
  if (startsWithAny(d, {"34", "37"}) && n == 15) return "American Express";
  if (startsWithAny(d, {"51", "52", "53", "54", "55"}) && n == 16) return "Mastercard";
  if (n == 16 && firstSix(d) >= 222100 && firstSix(d) <= 272099) return "Mastercard";
  if (d.starts_with("6011") && n16to19) return "Discover";
  if (d.starts_with("65") && n16to19) return "Discover";
  if (startsWithAny(d, {"644", "645", "646", "647", "648", "649"}) && n16to19) return "Discover";
  if (startsWithAny(d, {"36", "38", "39"}) && n == 14) return "Diners Club";
  if (startsWithAny(d, {"300", "301", "302", "303", "304", "305"}) && n == 14) {
    return "Diners Club";
  }
  if (d.starts_with("35") && n == 16) return "JCB";
  if (startsWithAny(d, {"60", "81", "82", "5085", "5086", "5087", "5088", "5089"}) && n == 16) {
    return "RuPay";
  }
  if (startsWithAny(d, {"5018", "5020", "5038", "6304", "6759", "6761", "6762", "6763"}) &&
      n >= 12 && n <= 19) {
    return "Maestro";
  }
  return {};
}

std::string stripNonDigits(std::string_view d) {
  std::string out;
  out.reserve(d.size());
  std::size_t kept = 0;  // start of the stretch not yet copied
  forEachMatch<1>(reNonDigit, d, [&](const re2::StringPiece* m) {
    const auto at = static_cast<std::size_t>(m[0].data() - d.data());
    out += d.substr(kept, at - kept);
    kept = at + m[0].size();
  });
  out += d.substr(kept);
  return out;
}

void checkCards(std::string_view text, const std::string& source, const std::string& location,
                const FindingSink& sink) {
  forEachMatch<1>(reCardCandidate, text, [&](const re2::StringPiece* m) {
    const std::string d = stripNonDigits(pieceView(m[0]));
    if (d.size() < 13 || d.size() > 19) return;
    const std::string_view brand = brandOf(d);
    if (brand.empty() || !luhnValid(d)) return;
    Finding f = makeFinding(kPanFinding, source, location);
    f.Detail = brand;
    f.Masked = maskCard(d);
    sink(std::move(f));
  });
}

}  // namespace kestrune
