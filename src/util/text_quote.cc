/*
 * Quotes text one code point at a time: DecodeUtf8 gives the value and its length, then the first
 * matching rule picks the output. Short escapes are tried before Printable, which would otherwise
 * send a line feed to the \x form.
 */
#include "util/text_quote.h"

#include <cstdint>

#include "util/escape.h"
#include "util/utf8.h"

namespace kestrune {
namespace {

// Characters that do not print: controls, spaces other than U+0020, line and
// paragraph separators, format characters, private use and non-characters.
bool Printable(char32_t r) {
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
  // The last two code points of every plane are non-characters: 0x1FFFF & 0xFFFE is 0xFFFE, so it
  // is hidden without a table entry.
  return (r & 0xFFFE) != 0xFFFE;
}

}  // namespace

std::string QuoteText(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    char32_t r = 0;
    const std::size_t n = DecodeUtf8(s, i, &r);
    if (n == 0) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[i]), 2);
      // Moves on by one byte, so the bytes after a broken lead byte are judged afresh.
      ++i;
      continue;
    }
    if (const std::string_view e = ShortEscape(r); !e.empty()) {
      out += e;
    } else if (r == '\a') {
      out += "\\a";
    } else if (r == '\v') {
      out += "\\v";
    } else if (Printable(r)) {
      // Copies the original n bytes, so r needs no encoding back to UTF-8.
      out.append(s.substr(i, n));
    } else if (r < 0x80) {
      out += "\\x";
      AppendHex(out, r, 2);
    } else if (r < 0x10000) {
      out += "\\u";
      AppendHex(out, r, 4);
    } else {
      out += "\\U";
      AppendHex(out, r, 8);
    }
    i += n;
  }
  out += '"';
  return out;
}

}  // namespace kestrune
