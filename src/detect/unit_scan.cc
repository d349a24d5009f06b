#include "detect/unit_scan.h"

#include <array>
#include <cstdint>
#include <utility>

#include "detect/card.h"
#include "detect/checksum.h"
#include "detect/patterns.h"
#include "detect/prepass.h"
#include "util/utf8.h"

namespace kestrune {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Byte classes as the patterns see them. Every byte of 0x80 and above belongs
// to a character outside all of them, valid UTF-8 or not.
enum : std::uint8_t {
  kDigit = 1,    // 0-9
  kLetter = 2,   // A-Z a-z
  kUpper = 4,    // A-Z
  kWord = 8,     // letters, digits, underscore
  kSep = 16,     // space or hyphen: card and Aadhaar separators
  kLocal = 32,   // [A-Za-z0-9._%+\-]: the local part of an e-mail address
  kDomain = 64,  // [A-Za-z0-9.\-]: its domain
};

constexpr std::array<std::uint8_t, 256> kClasses = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool digit = c >= '0' && c <= '9';
    const bool upper = c >= 'A' && c <= 'Z';
    const bool letter = upper || (c >= 'a' && c <= 'z');
    std::uint8_t k = 0;
    if (digit) k |= kDigit | kWord | kLocal | kDomain;
    if (letter) k |= kLetter | kWord | kLocal | kDomain;
    if (upper) k |= kUpper;
    if (c == '_') k |= kWord | kLocal;
    if (c == ' ') k |= kSep;
    if (c == '-') k |= kSep | kLocal | kDomain;
    if (c == '.') k |= kLocal | kDomain;
    if (c == '%' || c == '+') k |= kLocal;
    t[static_cast<std::size_t>(c)] = k;
  }
  return t;
}();

bool is(unsigned char c, std::uint8_t cls) { return (kClasses[c] & cls) != 0; }
bool isDigit(unsigned char c) { return is(c, kDigit); }
bool isLetter(unsigned char c) { return is(c, kLetter); }
bool isUpper(unsigned char c) { return is(c, kUpper); }
bool isWord(unsigned char c) { return is(c, kWord); }
bool isSep(unsigned char c) { return is(c, kSep); }
bool isLocal(unsigned char c) { return is(c, kLocal); }
bool isDomain(unsigned char c) { return is(c, kDomain); }

/// The unit as bytes, with the few questions the matchers ask of it.
class Bytes {
 public:
  explicit Bytes(std::string_view s) : s_(s) {}
  std::size_t size() const { return s_.size(); }
  std::string_view view() const { return s_; }
  std::string_view sub(std::size_t from, std::size_t to) const {
    return s_.substr(from, to - from);
  }
  /// The byte at i, or 0 past the end (0 is in no class, like the end itself).
  unsigned char at(std::size_t i) const {
    return i < s_.size() ? static_cast<unsigned char>(s_[i]) : 0;
  }
  bool wordAt(std::size_t i) const { return i < s_.size() && isWord(at(i)); }
  /// Number of digits from i on.
  std::size_t runLength(std::size_t i) const {
    std::size_t j = i;
    while (j < s_.size() && isDigit(at(j))) ++j;
    return j - i;
  }
  /// Where a search resumes after a match that ends with the delimiter
  /// character at i (or with the end of the unit): after that one character.
  std::size_t afterDelimiter(std::size_t i) const {
    if (i >= s_.size()) return s_.size();
    if (at(i) < 0x80) return i + 1;
    const std::size_t len = Utf8SequenceLength(s_, i);
    return i + (len == 0 ? 1 : len);
  }

 private:
  std::string_view s_;
};

/// Whether a match that begins at digit t may follow one that ended at pos:
/// `(^|\D)` needs the start of the unit in the first search, or a non-digit
/// character that no earlier match has taken.
bool mayStartAfter(std::size_t t, std::size_t pos) { return t == 0 || t > pos; }

void detectTrack(const Bytes& s, UnitOutput& out) {
  std::string storage;
  const std::string_view text = searchableText(s.view(), storage);
  if (re2::RE2::PartialMatch(text, kTrack1Pattern) || re2::RE2::PartialMatch(text, kTrack2Pattern)) {
    out.emit<kTrackFinding>({});
  }
}

void judgeCardCandidate(std::string_view d, UnitOutput& out) {
  if (d.size() < 13) return;
  const std::string_view brand = brandOf(d);
  if (brand.empty() || !luhnValid(d)) return;
  out.emit<kPanFinding>(maskCard(d), brand);
}

/// Candidates of the chain that begins at c0: its digits taken 19 at a time
/// (a longer chain starts a new candidate at its 20th digit), the rest too
/// when 12 or more.
void detectCardsInChain(const Bytes& s, std::size_t c0, UnitOutput& out) {
  char digits[19];
  std::size_t count = 0;
  for (std::size_t i = c0;;) {
    digits[count++] = static_cast<char>(s.at(i));
    if (count == 19) {
      judgeCardCandidate(std::string_view(digits, count), out);
      count = 0;
    }
    if (isDigit(s.at(i + 1))) {
      i += 1;
    } else if (isSep(s.at(i + 1)) && isDigit(s.at(i + 2))) {
      i += 2;
    } else {
      break;
    }
  }
  judgeCardCandidate(std::string_view(digits, count), out);
}

/// The first group of exactly 3 or 4 digits in the unit, bounded by
/// non-digits or its ends, as [start, end); start is kNone when there is none.
std::pair<std::size_t, std::size_t> firstCvvGroup(const Bytes& s) {
  for (std::size_t i = 0; i < s.size();) {
    if (!isDigit(s.at(i))) {
      ++i;
      continue;
    }
    const std::size_t len = s.runLength(i);
    if (len == 3 || len == 4) return {i, i + len};
    i += len;
  }
  return {kNone, kNone};
}

void detectCvv(const Bytes& s, UnitOutput& out) {
  const auto [start, end] = firstCvvGroup(s);
  if (start == kNone) return;
  std::string storage;
  if (!re2::RE2::PartialMatch(searchableText(s.view(), storage), kCardKeywordPattern)) return;
  out.emit<kCvvFinding>(maskCvv(s.sub(start, end)));
}

/// End of the e-mail domain that follows the "@" at a, or kNone: the longest
/// run of domain characters, cut back to its last dot that is followed by two
/// or more letters ending at a word boundary.
std::size_t emailEnd(const Bytes& s, std::size_t a) {
  std::size_t e = a + 1;
  while (e < s.size() && isDomain(s.at(e))) ++e;
  for (std::size_t x = e; x-- > a + 2;) {
    if (s.at(x) != '.') continue;
    std::size_t k = x + 1;
    while (isLetter(s.at(k))) ++k;
    if (k - (x + 1) >= 2 && !s.wordAt(k)) return k;
  }
  return kNone;
}

void detectEmail(const Bytes& s, const UnitMarks& marks, UnitOutput& out) {
  std::size_t pos = 0;
  marks.forEach(&EventMasks::at, [&](std::size_t a) {
    if (a < pos) return;
    // The local part starts at the leftmost word boundary of the run of
    // local-part characters before the "@", not before the resumption point.
    std::size_t start = a;
    while (start > pos && isLocal(s.at(start - 1))) --start;
    while (start < a && (start > 0 && s.wordAt(start - 1)) == s.wordAt(start)) ++start;
    if (start == a) return;
    const std::size_t end = emailEnd(s, a);
    if (end == kNone) return;
    out.emit<kEmailFinding>(maskEmail(s.sub(start, end)));
    pos = end;
  });
}

/// End of the Aadhaar-shaped group at run start t (12, 4+8, 8+4 or 4+4+4
/// digits joined by single separators), or kNone.
std::size_t aadhaarGroupEnd(const Bytes& s, std::size_t t) {
  const std::size_t first = s.runLength(t);
  if (first == 12) return t + 12;
  if (first == 8 && isSep(s.at(t + 8)) && s.runLength(t + 9) == 4) return t + 13;
  if (first != 4 || !isSep(s.at(t + 4))) return kNone;
  const std::size_t second = s.runLength(t + 5);
  if (second == 8) return t + 13;
  if (second == 4 && isSep(s.at(t + 9)) && s.runLength(t + 10) == 4) return t + 14;
  return kNone;
}

void detectAadhaar(const Bytes& s, const UnitMarks& marks, UnitOutput& out) {
  std::size_t pos = 0;
  marks.forEach(&EventMasks::aadhaar, [&](std::size_t t) {
    if (!mayStartAfter(t, pos)) return;
    const std::size_t end = aadhaarGroupEnd(s, t);
    if (end == kNone) return;
    pos = s.afterDelimiter(end);
    char digits[12];
    std::size_t count = 0;
    for (std::size_t i = t; i < end; ++i) {
      if (isDigit(s.at(i))) digits[count++] = static_cast<char>(s.at(i));
    }
    const std::string_view d(digits, count);
    if (d[0] < '2' || !verhoeffValid(d)) return;
    out.emit<kAadhaarFinding>(maskTail(d, 4));
  });
}

void detectPhone(const Bytes& s, const UnitMarks& marks, UnitOutput& out) {
  std::size_t pos = 0;
  marks.forEach(&EventMasks::phone, [&](std::size_t t) {
    if (!mayStartAfter(t, pos)) return;
    pos = s.afterDelimiter(t + 10);
    out.emit<kPhoneFinding>(maskTail(s.sub(t, t + 10), 4));
  });
}

bool isHolderType(unsigned char c) {
  switch (c) {
    case 'A':
    case 'B':
    case 'C':
    case 'F':
    case 'G':
    case 'H':
    case 'L':
    case 'J':
    case 'P':
    case 'T':
      return true;
    default:
      return false;
  }
}

/// Tax PANs around runs of exactly four digits that have a capital on either side.
void detectTaxPan(const Bytes& s, const UnitMarks& marks, UnitOutput& out) {
  marks.forEach(&EventMasks::taxPan, [&](std::size_t t) {
    if (t < 5) return;
    const std::size_t start = t - 5;
    if (!isUpper(s.at(start)) || !isUpper(s.at(start + 1)) || !isUpper(s.at(start + 2)) ||
        !isHolderType(s.at(start + 3))) {
      return;
    }
    if ((start > 0 && s.wordAt(start - 1)) || s.wordAt(t + 5)) return;
    out.emit<kTaxPanFinding>(maskTaxPan(s.sub(start, t + 5)));
  });
}

/// Whether "passport" stands at i in any letter case, each s also written as
/// the long s (U+017F), which case folding makes equal to it.
bool passportWordAt(const Bytes& s, std::size_t i) {
  for (const char want : std::string_view("passport")) {
    const unsigned char c = s.at(i);
    if ((c | 0x20) == want) {
      ++i;
    } else if (want == 's' && c == 0xC5 && s.at(i + 1) == 0xBF) {
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

bool hasPassportWord(const Bytes& s) {
  for (std::size_t i = 0; i + 8 <= s.size(); ++i) {
    if ((s.at(i) | 0x20) == 'p' && passportWordAt(s, i)) return true;
  }
  return false;
}

void detectPassport(const Bytes& s, const UnitMarks& marks, UnitOutput& out) {
  if (!marks.any(&EventMasks::passport) || !hasPassportWord(s)) return;
  marks.forEach(&EventMasks::passport, [&](std::size_t t) {
    const std::size_t start = t - 1;
    if ((start > 0 && s.wordAt(start - 1)) || s.wordAt(t + 7)) return;
    out.emit<kPassportFinding>(maskPassport(s.sub(start, t + 7)));
  });
}

/// Keeps the marks of every block that has one.
class BlockCollector final : public PrepassSink {
 public:
  explicit BlockCollector(std::vector<MarkBlock>& blocks) : blocks_(blocks) {}

  void onBlock(std::size_t blockStart, const EventMasks& m, const LineFeeds&) override {
    blocks_.push_back(MarkBlock{blockStart, m});
  }

 private:
  std::vector<MarkBlock>& blocks_;
};

}  // namespace

const std::string& UnitOutput::location() {
  if (location_ == nullptr) {
    builtLocation_ = "line " + std::to_string(lineNumber_);
    location_ = &builtLocation_;
  }
  return *location_;
}

void collectMarks(std::string_view unit, Options options, std::vector<MarkBlock>& blocks) {
  blocks.clear();
  BlockCollector collector(blocks);
  RunPrepass(unit.data(), unit.size(), PrepassMode{{options.Cards, options.Pii}, false, false},
             collector);
}

void scanUnit(std::string_view unit, const UnitMarks& marks, Options options, UnitOutput& out) {
  const Bytes s(unit);
  if (options.Cards) {
    if (marks.any(&EventMasks::track)) detectTrack(s, out);
    marks.forEach(&EventMasks::card, [&](std::size_t c0) { detectCardsInChain(s, c0, out); });
    if (marks.any(&EventMasks::keyword)) detectCvv(s, out);
  }
  if (options.Pii) {
    detectEmail(s, marks, out);
    detectAadhaar(s, marks, out);
    detectPhone(s, marks, out);
    detectTaxPan(s, marks, out);
    detectPassport(s, marks, out);
  }
}

}  // namespace kestrune
