/*
 * Encodes byte by byte, so a character outside ASCII becomes one %XX for each of its UTF-8 bytes.
 */
#include "util/percent_encode.h"

#include "util/escape.h"

namespace kestrune {

std::string PercentEncode(std::string_view s, std::string_view keep) {
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (alnum || keep.find(ch) != std::string_view::npos) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // A space (0x20) gives %20; U+00E9, bytes C3 A9, gives %C3%A9.
      AppendHex(out, c, 2, kUpperHexDigits);
    }
  }
  return out;
}

}  // namespace kestrune
