#pragma once
// The finding record, the eight finding kinds and their masks.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kestrune {

/// One detected item. Owns its texts; carries only the masked rendering of the
/// matched value, never the raw value.
struct Finding {
  std::string source;
  std::string location;
  std::string type;
  std::string detail;
  std::string masked;
  bool critical = false;
  /// "PAN" only: the number is one of the well-known test card numbers
  /// (IsWellKnownTestCard). Never shown; a job may be told to drop these.
  bool testCard = false;

  bool operator==(const Finding&) const = default;
};

/// The two detector switches.
struct Options {
  bool cards = false;  ///< "TRACK", "PAN" and "CVV"
  bool pii = false;    ///< "EMAIL", "AADHAAR", "PHONE", "IN_TAX_PAN" and "PASSPORT"
};

/// Receives each finding synchronously on the scanning thread.
using FindingSink = std::function<void(Finding)>;

/// The fixed part of one kind of finding. A detector copies its kind's
/// template and fills in the source, the location, the masked text (every kind
/// but "TRACK") and, for "PAN" only, the brand as detail.
struct FindingTemplate {
  std::string_view type;
  std::string_view detail;  ///< empty for "PAN": its detail is the brand
  std::string_view masked;  ///< fixed for "TRACK" only
  bool critical = false;
};

inline constexpr FindingTemplate kTrackFinding{"TRACK", "Magnetic-stripe track data",
                                               "‹track data›", true};
inline constexpr FindingTemplate kPanFinding{"PAN", "", "", false};
inline constexpr FindingTemplate kCvvFinding{"CVV", "Possible CVV near card keyword", "", true};
inline constexpr FindingTemplate kEmailFinding{"EMAIL", "Email address", "", false};
inline constexpr FindingTemplate kAadhaarFinding{"AADHAAR", "Aadhaar number (Verhoeff-valid)", "",
                                                 true};
inline constexpr FindingTemplate kPhoneFinding{"PHONE", "Indian mobile number", "", false};
inline constexpr FindingTemplate kTaxPanFinding{"IN_TAX_PAN", "Indian PAN (tax ID)", "", false};
inline constexpr FindingTemplate kPassportFinding{"PASSPORT", "Passport number (near keyword)", "",
                                                  false};

/// A finding of the template's kind at source and location, with the
/// template's texts and flag.
Finding MakeFinding(const FindingTemplate& kind, const std::string& source,
                    const std::string& location);

// Masks. Each is applied to a matched text of ASCII characters, so every count
// is a count of bytes; the mask character is the bullet U+2022 in UTF-8.

/// s with all but its last n bytes replaced by bullets; all bullets (one per
/// byte) when s has no more than n bytes.
std::string MaskTail(std::string_view s, std::size_t n);

/// The e-mail address s with its local part masked: a one-character local part
/// becomes two bullets, a longer one keeps its first two characters and has a
/// bullet for each further character. The "@" and the domain stay.
std::string MaskEmail(std::string_view s);

/// The separator-free card number d (13 to 19 digits): its first six digits, a
/// space, a bullet for each digit beyond ten, a space, its last four digits.
std::string MaskCard(std::string_view d);

/// One bullet per digit of a CVV value: no digit shows.
std::string MaskCvv(std::string_view digits);

/// A tax PAN (10 characters): its first two characters, five bullets, its last
/// three characters.
std::string MaskTaxPan(std::string_view pan);

/// A passport number (8 characters): its first character, four bullets, its
/// last three characters.
std::string MaskPassport(std::string_view number);

}  // namespace kestrune
