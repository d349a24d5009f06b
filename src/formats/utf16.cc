// Text files in UTF-16, with or without a byte-order mark, read as UTF-8.
#include <algorithm>
#include <optional>
#include <string>

#include "formats/mime_charset.h"
#include "formats/readers.h"

namespace kestrune {
namespace {

// Without a byte-order mark, this much of the start is looked at.
constexpr std::size_t kSampleBytes = 1024;

// Whether a code unit, its high byte and its low byte, is a character of
// ordinary text below U+0100: tab, line ends, printable ASCII or Latin-1.
bool IsTextUnit(unsigned char high, unsigned char low) {
  return high == 0 &&
         (low == '\t' || low == '\n' || low == '\r' || (low >= 0x20 && low < 0x7F) || low >= 0xA0);
}

// Whether bytes start with the byte-order mark of UTF-32 little-endian, which
// begins with the UTF-16 one.
bool IsUtf32Mark(std::string_view bytes) {
  return bytes.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4);
}

// The byte order of UTF-16 text without a byte-order mark (true: big-endian),
// or none when bytes do not look like such text: an even length, no code unit
// 0000, and at least 9 in 10 of the code units of the sample (all of a short
// sample) text characters below U+0100 written in the one order.
std::optional<bool> GuessedOrder(std::string_view bytes) {
  if (bytes.size() < 4 || bytes.size() % 2 != 0) return std::nullopt;
  const std::string_view sample = bytes.substr(0, kSampleBytes);
  std::size_t little = 0;
  std::size_t big = 0;
  for (std::size_t i = 0; i + 1 < sample.size(); i += 2) {
    const auto first = static_cast<unsigned char>(sample[i]);
    const auto second = static_cast<unsigned char>(sample[i + 1]);
    if (first == 0 && second == 0) return std::nullopt;
    little += IsTextUnit(second, first) ? 1 : 0;
    big += IsTextUnit(first, second) ? 1 : 0;
  }
  const std::size_t units = sample.size() / 2;
  const std::size_t most = std::max(little, big);
  const bool strong = units < 32 ? most == units : most * 10 >= units * 9;
  if (!strong) return std::nullopt;
  return big > little;
}

}  // namespace

bool LooksUtf16(std::string_view bytes) {
  if (bytes.substr(0, 2) == "\xFE\xFF") return true;
  if (bytes.substr(0, 2) == "\xFF\xFE") return !IsUtf32Mark(bytes);
  return GuessedOrder(bytes).has_value();
}

Status ReadUtf16(std::string_view bytes, int64_t limit, ContentSink& sink) {
  bool bigEndian = false;
  if (bytes.substr(0, 2) == "\xFE\xFF") {
    bigEndian = true;
    bytes.remove_prefix(2);
  } else if (bytes.substr(0, 2) == "\xFF\xFE") {
    bytes.remove_prefix(2);
  } else {
    bigEndian = GuessedOrder(bytes).value_or(false);
  }
  const std::size_t maxSize = limit > 0 ? static_cast<std::size_t>(limit) : 0;
  std::string text;
  text.reserve(std::min(bytes.size(), maxSize));
  if (!AppendUtf16AsUtf8(bytes, bigEndian, maxSize, &text)) {
    return Status::Error("larger than the size limit once converted");
  }
  if (!text.empty()) sink.Text(text, "");
  return OkStatus();
}

}  // namespace kestrune
