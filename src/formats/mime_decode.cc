#include "formats/mime_decode.h"

#include "formats/mime_charset.h"
#include "util/ascii_case.h"

namespace kestrune {
namespace {

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// RFC 2047 allows 75 characters; mail in the wild runs longer, and a bound
// keeps a value full of "=?" that never close linear to read.
constexpr std::size_t kMaxEncodedWord = 1000;

// The "Q" encoding of an encoded-word: quoted-printable with "_" for a space.
std::string DecodeQ(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_') {
      out += ' ';
    } else if (text[i] == '=' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// One encoded-word at the start of s, "=?charset?encoding?text?=": its decoded
// text in *decoded and its length, or 0 when s does not start with one.
std::size_t EncodedWord(std::string_view s, std::string* decoded) {
  if (s.substr(0, 2) != "=?") return 0;
  s = s.substr(0, kMaxEncodedWord);
  const std::size_t charsetEnd = s.find('?', 2);
  if (charsetEnd == std::string_view::npos || charsetEnd + 2 >= s.size() ||
      s[charsetEnd + 2] != '?') {
    return 0;
  }
  const char encoding = AsciiLower(s[charsetEnd + 1]);
  if (encoding != 'q' && encoding != 'b') return 0;
  const std::size_t textAt = charsetEnd + 3;
  const std::size_t end = s.find("?=", textAt);
  if (end == std::string_view::npos) return 0;
  const std::string_view text = s.substr(textAt, end - textAt);
  if (text.find_first_of(" \t\r\n") != std::string_view::npos) return 0;
  // RFC 2231 lets a language follow the charset: "utf-8*en".
  std::string_view charset = s.substr(2, charsetEnd - 2);
  charset = charset.substr(0, charset.find('*'));
  *decoded = CharsetToUtf8(encoding == 'q' ? DecodeQ(text) : DecodeBase64(text), charset);
  return end + 2;
}

}  // namespace

std::string DecodeBase64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  unsigned bits = 0;
  int count = 0;  // sextets held in bits
  // The whole bytes of a group of fewer than four sextets.
  const auto flush = [&] {
    if (count == 2) {
      out += static_cast<char>(bits >> 4);
    } else if (count == 3) {
      out += static_cast<char>(bits >> 10);
      out += static_cast<char>(bits >> 2);
    }
    bits = 0;
    count = 0;
  };
  for (const char c : text) {
    if (c == '=') {
      flush();
      continue;
    }
    const int value = Base64Value(c);
    if (value < 0) continue;
    bits = (bits << 6) | static_cast<unsigned>(value);
    if (++count == 4) {
      out += static_cast<char>(bits >> 16);
      out += static_cast<char>(bits >> 8);
      out += static_cast<char>(bits);
      bits = 0;
      count = 0;
    }
  }
  flush();
  return out;
}

std::string DecodeQuotedPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '=') {
      if (i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
        out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
        i += 3;
        continue;
      }
      // A soft line break: "=", perhaps blanks, then the line end.
      std::size_t j = i + 1;
      while (j < text.size() && IsBlank(text[j])) ++j;
      if (j < text.size() && text[j] == '\r') ++j;
      if (j == text.size() || text[j] == '\n') {
        i = j == text.size() ? j : j + 1;
        continue;
      }
      out += c;
      ++i;
      continue;
    }
    if (IsBlank(c)) {
      // Blanks that end a line were added on the way and are dropped.
      std::size_t j = i;
      while (j < text.size() && IsBlank(text[j])) ++j;
      const bool endsLine = j == text.size() || text[j] == '\n' ||
                            (text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n');
      if (!endsLine) out.append(text.substr(i, j - i));
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

std::string DecodeEncodedWords(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  std::string decoded;
  std::size_t i = 0;
  bool afterWord = false;  // the last thing written was an encoded-word
  while (i < value.size()) {
    const std::size_t length = EncodedWord(value.substr(i), &decoded);
    if (length > 0) {
      out += decoded;
      i += length;
      afterWord = true;
      continue;
    }
    if (afterWord && IsBlank(value[i])) {
      // Blanks between two encoded-words are not part of the text.
      std::size_t j = i;
      while (j < value.size() && IsBlank(value[j])) ++j;
      if (EncodedWord(value.substr(j), &decoded) > 0) {
        i = j;
        continue;
      }
      out.append(value.substr(i, j - i));
      i = j;
      afterWord = false;
      continue;
    }
    out += value[i];
    ++i;
    afterWord = false;
  }
  return out;
}

}  // namespace kestrune
