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

inline constexpr Options kCardsOnly{.Cards = true, .Pii = false};
inline constexpr Options kPiiOnly{.Cards = false, .Pii = true};
inline constexpr Options kBoth{.Cards = true, .Pii = true};

inline Finding expected(std::string type, std::string detail, std::string masked, bool critical) {
  return Finding{kSource,           kLocation,         std::move(type),
                 std::move(detail), std::move(masked), critical};
}

inline Finding Track() {
  return expected("TRACK", "Magnetic-stripe track data", "‹track data›", true);
}
inline Finding Pan(std::string brand, std::string masked) {
  return expected("PAN", std::move(brand), std::move(masked), false);
}
inline Finding Cvv(std::string masked) {
  return expected("CVV", "Possible CVV near card keyword", std::move(masked), true);
}
inline Finding Email(std::string masked) {
  return expected("EMAIL", "Email address", std::move(masked), false);
}
inline Finding Aadhaar(std::string masked) {
  return expected("AADHAAR", "Aadhaar number (Verhoeff-valid)", std::move(masked), true);
}
inline Finding Phone(std::string masked) {
  return expected("PHONE", "Indian mobile number", std::move(masked), false);
}
inline Finding TaxPan(std::string masked) {
  return expected("IN_TAX_PAN", "Indian PAN (tax ID)", std::move(masked), false);
}
inline Finding Passport(std::string masked) {
  return expected("PASSPORT", "Passport number (near keyword)", std::move(masked), false);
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

inline std::string scannerName(const testing::TestParamInfo<Scanner>& info) {
  return info.param.name;
}

/// The findings of one line scan at kSource and kLocation, in sink order.
inline std::vector<Finding> scanLine(const Scanner& scanner, std::string_view line,
                                     Options options) {
  std::vector<Finding> got;
  scanner.scanLine(line, kSource, kLocation, options,
                   [&](Finding f) { got.push_back(std::move(f)); });
  return got;
}

/// Shows a line with its bytes above 0x7E and control bytes as \xNN.
inline std::string shown(std::string_view s) {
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
  *os << "{" << f.Source << " | " << f.Location << " | " << f.Type << " | " << f.Detail << " | "
      << f.Masked << " | " << (f.Critical ? "critical" : "not critical") << "}";
}

}  // namespace kestrune
