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
  std::string Source;
  std::string Location;
  std::string Type;
  std::string Detail;
  std::string Masked;
  bool Critical = false;

  bool operator==(const Finding&) const = default;
};

/// The two detector switches.
struct Options {
  bool Cards = false;  ///< "TRACK", "PAN" and "CVV"
  bool PII = false;    ///< "EMAIL", "AADHAAR", "PHONE", "IN_TAX_PAN" and "PASSPORT"
};

/// Receives each finding synchronously on the scanning thread.
using FindingSink = std::function<void(Finding)>;

}  // namespace kestrune
