#pragma once
// Hexadecimal digits, for the escapes of every text format the program writes.

#include <cstdint>
#include <string>

namespace kestrune {

inline constexpr char kLowerHexDigits[] = "0123456789abcdef";
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

/// Appends the last `digits` hexadecimal digits of value, most significant
/// first, from `table` (one of the two above).
inline void AppendHex(std::string& out, std::uint32_t value, int digits,
                      const char* table = kLowerHexDigits) {
  for (int k = digits - 1; k >= 0; --k) out.push_back(table[(value >> (4 * k)) & 0xF]);
}

}  // namespace kestrune
