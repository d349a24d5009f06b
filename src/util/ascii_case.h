#pragma once
// Comparing protocol words (host names, header names and tokens) without
// regard to ASCII letter case.

#include <algorithm>
#include <cctype>
#include <string_view>

namespace kestrune {

inline char AsciiLower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

/// Whether a and b are equal, ASCII letters compared in either case.
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

/// Whether a sorts before b, ASCII letters compared in either case.
inline bool LessNoCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return AsciiLower(x) < AsciiLower(y); });
}

}  // namespace kestrune
