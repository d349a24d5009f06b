/*
 * Turns arbitrary bytes into a double-quoted, escaped string. QuoteText walks the input, has
 * decodeRune take one character at a time, and either copies its bytes through or writes an
 * escape, as printable decides. Bytes that do not decode are escaped one by one, so no input is
 * rejected and the result is valid UTF-8.
 */
#include "scan/sql_quote.h"

#include <cstdint>

namespace kestrune {
namespace {

// Decodes one UTF-8 character at s[i]; returns its length, or 0 when the
// bytes there are not valid UTF-8 (overlong forms and surrogates included).
std::size_t decodeRune(std::string_view s, std::size_t i, char32_t* out) {
  // Unchecked: the caller keeps i below s.size(), and offsets from 1 up are read only after the
  // length check below.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  std::size_t n;
  char32_t r, min;
  if (c < 0x80) {
    *out = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    n = 2, r = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, r = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, r = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - i < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    r = (r << 6) | (b(k) & 0x3F);
  }
  // min catches overlong forms the lead byte lets through: E0 80 AF decodes to 0x2F, below 0x800,
  // and is refused.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return 0;
  *out = r;
  return n;
}

// Characters that do not print: controls, spaces other than U+0020, line and
// paragraph separators, format characters, private use and non-characters.
bool printable(char32_t r) {
  struct Range {
    char32_t lo, hi;
  };
  static constexpr Range kHidden[] = {
      {0x0000, 0x001F},    {0x007F, 0x009F},   {0x00A0, 0x00A0},   {0x00AD, 0x00AD},
      {0x0600, 0x0605},    {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
      {0x1680, 0x1680},    {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},
      {0x205F, 0x2064},    {0x2066, 0x206F},   {0x3000, 0x3000},   {0xE000, 0xF8FF},
      {0xFDD0, 0xFDEF},    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0xFFFE, 0xFFFF},
      {0x110BD, 0x110BD},  {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
      {0xF0000, 0x10FFFF},
  };
  for (const Range& h : kHidden) {
    if (r >= h.lo && r <= h.hi) return false;
  }
  // The last two code points of each plane are non-characters: 0x1FFFE & 0xFFFE gives 0xFFFE, so
  // it is hidden without a table row.
  return (r & 0xFFFE) != 0xFFFE;
}

// Writes exactly digits hex digits, highest first and zero-padded: 7 with 2 digits gives "07".
// Higher bits of v are dropped.
void appendHex(std::string* out, uint32_t v, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int k = digits - 1; k >= 0; --k) out->push_back(kHex[(v >> (4 * k)) & 0xF]);
}

}  // namespace

std::string QuoteText(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    char32_t r = 0;
    const std::size_t n = decodeRune(s, i, &r);
    if (n == 0) {
      // Only one byte is consumed, so a valid character right after a broken sequence survives: E2
      // 41 becomes \xe2 and then A.
      out += "\\x";
      appendHex(&out, static_cast<unsigned char>(s[i]), 2);
      ++i;
      continue;
    }
    switch (r) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (printable(r)) {
          out.append(s.substr(i, n));
        } else if (r < 0x80) {
          out += "\\x";
          appendHex(&out, r, 2);
        } else if (r < 0x10000) {
          out += "\\u";
          appendHex(&out, r, 4);
        } else {
          out += "\\U";
          appendHex(&out, r, 8);
        }
    }
    i += n;
  }
  out += '"';
  return out;
}

}  // namespace kestrune
