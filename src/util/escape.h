#pragma once
// What the text formats the program writes (JSON, quoted error texts, URLs)
// share in their escapes.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune {

inline constexpr char kLowerHexDigits[] = "0123456789abcdef";
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

/// Appends the last `digits` hexadecimal digits of value, most significant
/// first, from `table` (one of the two above).
inline void AppendHex(std::string& out, std::uint32_t value, int digits,
                      const char* table = kLowerHexDigits) {
  for (int k = digits - 1; k >= 0; --k) out.push_back(table[(value >> (4 * k)) & 0xF]);
}

/// The value of a hexadecimal digit of either case; -1 for any other character.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// The short backslash escape that both JSON and quoted error texts write for
/// c: \" \\ \b \f \n \r \t; empty for any other character. Each format adds
/// its own escapes for the rest.
constexpr std::string_view ShortEscape(char32_t c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return {};
  }
}

}  // namespace kestrune
