#include "formats/mime_charset.h"

#include <iconv.h>

#include <array>
#include <cerrno>

#include "util/ascii_case.h"

namespace kestrune {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// What Windows-1252 puts at 80-9F, where ISO-8859-1 has control characters
// (the five places Windows leaves empty keep the control characters).
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else if (b < 0xA0) {
      AppendUtf8(kWindows1252High[b - 0x80], &out);
    } else {
      AppendUtf8(b, &out);
    }
  }
  return out;
}

// UTF-16 named without an order: a byte-order mark says which, else
// big-endian, as RFC 2781 has it.
std::string Utf16ToUtf8(std::string_view bytes, int order) {
  bool bigEndian = order >= 0;
  if (order == 0 && bytes.size() >= 2) {
    if (bytes.substr(0, 2) == "\xFF\xFE") {
      bigEndian = false;
      bytes.remove_prefix(2);
    } else if (bytes.substr(0, 2) == "\xFE\xFF") {
      bytes.remove_prefix(2);
    }
  }
  std::string out;
  (void)AppendUtf16AsUtf8(bytes, bigEndian, static_cast<std::size_t>(-1), &out);
  return out;
}

// The system's own conversion (iconv), for the charsets not converted here.
// false when the system does not know the charset.
bool SystemToUtf8(std::string_view bytes, const std::string& charset, std::string* out) {
  const iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // iconv's prototype takes the input as char** but never writes through it.
  char* inAt = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  std::array<char, 4096> buffer{};
  while (true) {
    char* outAt = buffer.data();
    std::size_t outLeft = buffer.size();
    const std::size_t done = iconv(cd, &inAt, &inLeft, &outAt, &outLeft);
    const int error = errno;
    out->append(buffer.data(), buffer.size() - outLeft);
    if (done != static_cast<std::size_t>(-1)) break;  // all of the input converted
    if (error == E2BIG) continue;
    AppendUtf8(kReplacement, out);
    if (error == EILSEQ && inLeft > 0) {
      ++inAt;  // one byte that is not valid here; go on after it
      --inLeft;
    } else {
      break;  // a sequence cut short at the end
    }
  }
  iconv_close(cd);
  return true;
}

}  // namespace

void AppendUtf8(char32_t codePoint, std::string* out) {
  if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) {
    codePoint = kReplacement;
  }
  const auto put = [out](char32_t bits) { out->push_back(static_cast<char>(bits)); };
  if (codePoint < 0x80) {
    put(codePoint);
  } else if (codePoint < 0x800) {
    put(0xC0 | (codePoint >> 6));
    put(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    put(0xE0 | (codePoint >> 12));
    put(0x80 | ((codePoint >> 6) & 0x3F));
    put(0x80 | (codePoint & 0x3F));
  } else {
    put(0xF0 | (codePoint >> 18));
    put(0x80 | ((codePoint >> 12) & 0x3F));
    put(0x80 | ((codePoint >> 6) & 0x3F));
    put(0x80 | (codePoint & 0x3F));
  }
}

bool AppendUtf16AsUtf8(std::string_view bytes, bool bigEndian, std::size_t maxSize,
                       std::string* out) {
  const auto unitAt = [&](std::size_t i) -> char32_t {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (first << 8) | second : (second << 8) | first;
  };
  const std::size_t whole = bytes.size() & ~static_cast<std::size_t>(1);
  for (std::size_t i = 0; i < whole; i += 2) {
    char32_t unit = unitAt(i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 2 < whole) {
      const char32_t low = unitAt(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    AppendUtf8(unit, out);  // a surrogate still alone here becomes U+FFFD
    if (out->size() > maxSize) return false;
  }
  if (whole != bytes.size()) AppendUtf8(kReplacement, out);
  return out->size() <= maxSize;
}

std::string CharsetToUtf8(std::string_view bytes, std::string_view charset) {
  while (!charset.empty() && (charset.front() == ' ' || charset.front() == '"')) {
    charset.remove_prefix(1);
  }
  while (!charset.empty() && (charset.back() == ' ' || charset.back() == '"')) {
    charset.remove_suffix(1);
  }
  const auto any = [charset](std::initializer_list<std::string_view> names) {
    for (const std::string_view n : names) {
      if (EqualsNoCase(charset, n)) return true;
    }
    return false;
  };
  if (charset.empty() || any({"utf-8", "utf8", "us-ascii", "ascii", "ansi_x3.4-1968"})) {
    return std::string(bytes);
  }
  if (any({"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "latin-1", "l1", "cp819",
           "windows-1252", "cp1252", "x-cp1252"})) {
    return Windows1252ToUtf8(bytes);
  }
  if (any({"utf-16", "ucs-2"})) return Utf16ToUtf8(bytes, 0);
  if (any({"utf-16be", "unicodefffe"})) return Utf16ToUtf8(bytes, 1);
  if (any({"utf-16le"})) return Utf16ToUtf8(bytes, -1);
  std::string out;
  if (SystemToUtf8(bytes, std::string(charset), &out)) return out;
  return std::string(bytes);
}

}  // namespace kestrune
