#include "util/utf8.h"

namespace kestrune {
namespace {

bool InRange(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

}  // namespace

std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = at(i);
  if (b0 < 0x80) return 1;

  // The allowed range of the second byte depends on the first; every later
  // byte is a plain continuation byte 80-BF.
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (InRange(b0, 0xC2, 0xDF)) {
    len = 2;
  } else if (b0 == 0xE0) {
    len = 3, lo = 0xA0;  // below A0 would be overlong
  } else if (b0 == 0xED) {
    len = 3, hi = 0x9F;  // above 9F would be a surrogate
  } else if (InRange(b0, 0xE1, 0xEF)) {
    len = 3;
  } else if (b0 == 0xF0) {
    len = 4, lo = 0x90;  // below 90 would be overlong
  } else if (b0 == 0xF4) {
    len = 4, hi = 0x8F;  // above 8F would exceed U+10FFFF
  } else if (InRange(b0, 0xF1, 0xF3)) {
    len = 4;
  } else {
    return 0;  // 80-C1 and F5-FF never begin a sequence
  }
  if (s.size() - i < len) return 0;
  if (!InRange(at(i + 1), lo, hi)) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if (!InRange(at(i + k), 0x80, 0xBF)) return 0;
  }
  return len;
}

std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t* codePoint) {
  const std::size_t len = Utf8SequenceLength(s, i);
  if (len == 0) return 0;
  // The lead byte keeps 7, 5, 4 or 3 bits of the value; each continuation byte 6.
  static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t value = static_cast<unsigned char>(s[i]) & kLeadBits[len];
  for (std::size_t k = 1; k < len; ++k) {
    value = (value << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  *codePoint = value;
  return len;
}

bool IsValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = Utf8SequenceLength(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string ReplaceInvalidUtf8(std::string_view s, char standIn) {
  std::string out(s);
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = Utf8SequenceLength(s, i);
    if (len == 0) {
      out[i] = standIn;
      i += 1;
    } else {
      i += len;
    }
  }
  return out;
}

}  // namespace kestrune
