#pragma once
// Expected findings for the detection tests, with every text written out here
// rather than taken from the code under test.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "detect/finding.h"
#include "detect/reference_scanner.h"
#include "detect/scanner.h"

namespace kestrune {

inline const std::string kSource = "db.people";
inline const std::string kLocation = "row 7 · note";

inline constexpr Options kCardsOnly{.cards = true, .pii = false};
inline constexpr Options kPiiOnly{.cards = false, .pii = true};
inline constexpr Options kBoth{.cards = true, .pii = true};

inline Finding Expected(std::string type, std::string detail, std::string masked, bool critical) {
  return Finding{kSource,           kLocation,         std::move(type),
                 std::move(detail), std::move(masked), critical};
}

inline Finding Track() {
  return Expected("TRACK", "Magnetic-stripe track data", "‹track data›", true);
}
inline Finding Pan(std::string brand, std::string masked) {
  return Expected("PAN", std::move(brand), std::move(masked), false);
}
/// A "PAN" finding of a well-known test card number.
inline Finding TestCardPan(std::string brand, std::string masked) {
  Finding f = Pan(std::move(brand), std::move(masked));
  f.testCard = true;
  return f;
}
inline Finding Cvv(std::string masked) {
  return Expected("CVV", "Possible CVV near card keyword", std::move(masked), true);
}
inline Finding Email(std::string masked) {
  return Expected("EMAIL", "Email address", std::move(masked), false);
}
inline Finding Aadhaar(std::string masked) {
  return Expected("AADHAAR", "Aadhaar number (Verhoeff-valid)", std::move(masked), true);
}
inline Finding Phone(std::string masked) {
  return Expected("PHONE", "Indian mobile number", std::move(masked), false);
}
inline Finding TaxPan(std::string masked) {
  return Expected("IN_TAX_PAN", "Indian PAN (tax ID)", std::move(masked), false);
}
inline Finding Passport(std::string masked) {
  return Expected("PASSPORT", "Passport number (near keyword)", std::move(masked), false);
}

/// One implementation of the line and text scanner: the fast one, or the
/// reference it must agree with. Scanner tests run against both.
struct Scanner {
  const char* name;
  void (*scanLine)(std::string_view, const std::string&, const std::string&, Options,
                   const FindingSink&);
  void (*scanText)(std::string_view, const std::string&, Options, const FindingSink&);
};

inline const Scanner kScanners[] = {{"Fast", ScanLine, ScanText},
                                    {"Reference", ScanLineReference, ScanTextReference}};

inline std::string ScannerName(const testing::TestParamInfo<Scanner>& info) {
  return info.param.name;
}

/// The findings of one line scan at kSource and kLocation, in sink order.
inline std::vector<Finding> ScanLine(const Scanner& scanner, std::string_view line,
                                     Options options) {
  std::vector<Finding> got;
  scanner.scanLine(line, kSource, kLocation, options,
                   [&](Finding f) { got.push_back(std::move(f)); });
  return got;
}

/// Shows a line with its bytes above 0x7E and control bytes as \xNN.
inline std::string Shown(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

inline void PrintTo(const Finding& f, std::ostream* os) {
  *os << "{" << f.source << " | " << f.location << " | " << f.type << " | " << f.detail << " | "
      << f.masked << " | " << (f.critical ? "critical" : "not critical")
      << (f.testCard ? " | test card" : "") << "}";
}

}  // namespace kestrune
