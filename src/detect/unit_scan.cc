#include "detect/unit_scan.h"

#include <array>
#include <cstdint>
#include <utility>

#include "detect/card.h"
#include "detect/checksum.h"
#include "detect/known_test_cards.h"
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

bool Is(unsigned char c, std::uint8_t cls) { return (kClasses[c] & cls) != 0; }
bool IsDigit(unsigned char c) { return Is(c, kDigit); }
bool IsLetter(unsigned char c) { return Is(c, kLetter); }
bool IsUpper(unsigned char c) { return Is(c, kUpper); }
bool IsWord(unsigned char c) { return Is(c, kWord); }
bool IsSep(unsigned char c) { return Is(c, kSep); }
bool IsLocal(unsigned char c) { return Is(c, kLocal); }
bool IsDomain(unsigned char c) { return Is(c, kDomain); }

/// The unit as bytes, with the few questions the matchers ask of it.
class Bytes {
 public:
  explicit Bytes(std::string_view s) : s_(s) {}
  std::size_t Size() const { return s_.size(); }
  std::string_view View() const { return s_; }
  std::string_view Sub(std::size_t from, std::size_t to) const {
    return s_.substr(from, to - from);
  }
  /// The byte at i, or 0 past the end (0 is in no class, like the end itself).
  unsigned char At(std::size_t i) const {
    return i < s_.size() ? static_cast<unsigned char>(s_[i]) : 0;
  }
  bool WordAt(std::size_t i) const { return i < s_.size() && IsWord(At(i)); }
  /// Number of digits from i on.
  std::size_t RunLength(std::size_t i) const {
    std::size_t j = i;
    while (j < s_.size() && IsDigit(At(j))) ++j;
    return j - i;
  }
  /// Where a search resumes after a match that ends with the delimiter
  /// character at i (or with the end of the unit): after that one character.
  std::size_t AfterDelimiter(std::size_t i) const {
    if (i >= s_.size()) return s_.size();
    if (At(i) < 0x80) return i + 1;
    const std::size_t len = Utf8SequenceLength(s_, i);
    return i + (len == 0 ? 1 : len);
  }

 private:
  std::string_view s_;
};

/// Whether a match that begins at digit t may follow one that ended at pos:
/// `(^|\D)` needs the start of the unit in the first search, or a non-digit
/// character that no earlier match has taken.
bool MayStartAfter(std::size_t t, std::size_t pos) { return t == 0 || t > pos; }

void DetectTrack(const Bytes& s, UnitOutput& out) {
  std::string storage;
  const std::string_view text = SearchableText(s.View(), storage);
  if (re2::RE2::PartialMatch(text, kTrack1Pattern) ||
      re2::RE2::PartialMatch(text, kTrack2Pattern)) {
    out.Emit<kTrackFinding>({});
  }
}

void JudgeCardCandidate(std::string_view d, UnitOutput& out) {
  if (d.size() < 13) return;
  const std::string_view brand = BrandOf(d);
  if (brand.empty() || !LuhnValid(d)) return;
  out.Emit<kPanFinding>(MaskCard(d), brand, IsWellKnownTestCard(d));
}

/// Candidates of the chain that begins at c0: its digits taken 19 at a time
/// (a longer chain starts a new candidate at its 20th digit), the rest too
/// when 12 or more.
void DetectCardsInChain(const Bytes& s, std::size_t c0, UnitOutput& out) {
  char digits[19];
  std::size_t count = 0;
  for (std::size_t i = c0;;) {
    digits[count++] = static_cast<char>(s.At(i));
    if (count == 19) {
      JudgeCardCandidate(std::string_view(digits, count), out);
      count = 0;
    }
    if (IsDigit(s.At(i + 1))) {
      i += 1;
    } else if (IsSep(s.At(i + 1)) && IsDigit(s.At(i + 2))) {
      i += 2;
    } else {
      break;
    }
  }
  JudgeCardCandidate(std::string_view(digits, count), out);
}

/// The first group of exactly 3 or 4 digits in the unit, bounded by
/// non-digits or its ends, as [start, end); start is kNone when there is none.
std::pair<std::size_t, std::size_t> FirstCvvGroup(const Bytes& s) {
  for (std::size_t i = 0; i < s.Size();) {
    if (!IsDigit(s.At(i))) {
      ++i;
      continue;
    }
    const std::size_t len = s.RunLength(i);
    if (len == 3 || len == 4) return {i, i + len};
    i += len;
  }
  return {kNone, kNone};
}

void DetectCvv(const Bytes& s, UnitOutput& out) {
  const auto [start, end] = FirstCvvGroup(s);
  if (start == kNone) return;
  std::string storage;
  if (!re2::RE2::PartialMatch(SearchableText(s.View(), storage), kCardKeywordPattern)) return;
  out.Emit<kCvvFinding>(MaskCvv(s.Sub(start, end)));
}

/// End of the e-mail domain that follows the "@" at a, or kNone: the longest
/// run of domain characters, cut back to its last dot that is followed by two
/// or more letters ending at a word boundary.
std::size_t EmailEnd(const Bytes& s, std::size_t a) {
  std::size_t e = a + 1;
  while (e < s.Size() && IsDomain(s.At(e))) ++e;
  for (std::size_t x = e; x-- > a + 2;) {
    if (s.At(x) != '.') continue;
    std::size_t k = x + 1;
    while (IsLetter(s.At(k))) ++k;
    if (k - (x + 1) >= 2 && !s.WordAt(k)) return k;
  }
  return kNone;
}

void DetectEmail(const Bytes& s, const UnitMarks& marks, UnitOutput& out) {
  std::size_t pos = 0;
  marks.ForEach(&EventMasks::at, [&](std::size_t a) {
    if (a < pos) return;
    // The local part starts at the leftmost word boundary of the run of
    // local-part characters before the "@", not before the resumption point.
    std::size_t start = a;
    while (start > pos && IsLocal(s.At(start - 1))) --start;
    while (start < a && (start > 0 && s.WordAt(start - 1)) == s.WordAt(start)) ++start;
    if (start == a) return;
    const std::size_t end = EmailEnd(s, a);
    if (end == kNone) return;
    out.Emit<kEmailFinding>(MaskEmail(s.Sub(start, end)));
    pos = end;
  });
}

/// End of the Aadhaar-shaped group at run start t (12, 4+8, 8+4 or 4+4+4
/// digits joined by single separators), or kNone.
std::size_t AadhaarGroupEnd(const Bytes& s, std::size_t t) {
  const std::size_t first = s.RunLength(t);
  if (first == 12) return t + 12;
  if (first == 8 && IsSep(s.At(t + 8)) && s.RunLength(t + 9) == 4) return t + 13;
  if (first != 4 || !IsSep(s.At(t + 4))) return kNone;
  const std::size_t second = s.RunLength(t + 5);
  if (second == 8) return t + 13;
  if (second == 4 && IsSep(s.At(t + 9)) && s.RunLength(t + 10) == 4) return t + 14;
  return kNone;
}

void DetectAadhaar(const Bytes& s, const UnitMarks& marks, UnitOutput& out) {
  std::size_t pos = 0;
  marks.ForEach(&EventMasks::aadhaar, [&](std::size_t t) {
    if (!MayStartAfter(t, pos)) return;
    const std::size_t end = AadhaarGroupEnd(s, t);
    if (end == kNone) return;
    pos = s.AfterDelimiter(end);
    char digits[12];
    std::size_t count = 0;
    for (std::size_t i = t; i < end; ++i) {
      if (IsDigit(s.At(i))) digits[count++] = static_cast<char>(s.At(i));
    }
    const std::string_view d(digits, count);
    if (d[0] < '2' || !VerhoeffValid(d)) return;
    out.Emit<kAadhaarFinding>(MaskTail(d, 4));
  });
}

void DetectPhone(const Bytes& s, const UnitMarks& marks, UnitOutput& out) {
  std::size_t pos = 0;
  marks.ForEach(&EventMasks::phone, [&](std::size_t t) {
    if (!MayStartAfter(t, pos)) return;
    pos = s.AfterDelimiter(t + 10);
    out.Emit<kPhoneFinding>(MaskTail(s.Sub(t, t + 10), 4));
  });
}

bool IsHolderType(unsigned char c) {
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
void DetectTaxPan(const Bytes& s, const UnitMarks& marks, UnitOutput& out) {
  marks.ForEach(&EventMasks::taxPan, [&](std::size_t t) {
    if (t < 5) return;
    const std::size_t start = t - 5;
    if (!IsUpper(s.At(start)) || !IsUpper(s.At(start + 1)) || !IsUpper(s.At(start + 2)) ||
        !IsHolderType(s.At(start + 3))) {
      return;
    }
    if ((start > 0 && s.WordAt(start - 1)) || s.WordAt(t + 5)) return;
    out.Emit<kTaxPanFinding>(MaskTaxPan(s.Sub(start, t + 5)));
  });
}

/// Whether "passport" stands at i in any letter case, each s also written as
/// the long s (U+017F), which case folding makes equal to it.
bool PassportWordAt(const Bytes& s, std::size_t i) {
  for (const char want : std::string_view("passport")) {
    const unsigned char c = s.At(i);
    if ((c | 0x20) == want) {
      ++i;
    } else if (want == 's' && c == 0xC5 && s.At(i + 1) == 0xBF) {
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

bool HasPassportWord(const Bytes& s) {
  for (std::size_t i = 0; i + 8 <= s.Size(); ++i) {
    if ((s.At(i) | 0x20) == 'p' && PassportWordAt(s, i)) return true;
  }
  return false;
}

void DetectPassport(const Bytes& s, const UnitMarks& marks, UnitOutput& out) {
  if (!marks.Any(&EventMasks::passport) || !HasPassportWord(s)) return;
  marks.ForEach(&EventMasks::passport, [&](std::size_t t) {
    const std::size_t start = t - 1;
    if ((start > 0 && s.WordAt(start - 1)) || s.WordAt(t + 7)) return;
    out.Emit<kPassportFinding>(MaskPassport(s.Sub(start, t + 7)));
  });
}

/// Keeps the marks of every block that has one.
class BlockCollector final : public PrepassSink {
 public:
  explicit BlockCollector(std::vector<MarkBlock>& blocks) : blocks_(blocks) {}

  void OnBlock(std::size_t blockStart, const EventMasks& m, const LineFeeds&) override {
    blocks_.push_back(MarkBlock{blockStart, m});
  }

 private:
  std::vector<MarkBlock>& blocks_;
};

}  // namespace

const std::string& UnitOutput::Location() {
  if (location_ == nullptr) {
    builtLocation_ = "line " + std::to_string(lineNumber_);
    location_ = &builtLocation_;
  }
  return *location_;
}

void CollectMarks(std::string_view unit, Options options, std::vector<MarkBlock>& blocks) {
  blocks.clear();
  BlockCollector collector(blocks);
  RunPrepass(unit.data(), unit.size(), PrepassMode{{options.cards, options.pii}, false, false},
             collector);
}

void ScanUnit(std::string_view unit, const UnitMarks& marks, Options options, UnitOutput& out) {
  const Bytes s(unit);
  if (options.cards) {
    if (marks.Any(&EventMasks::track)) DetectTrack(s, out);
    marks.ForEach(&EventMasks::card, [&](std::size_t c0) { DetectCardsInChain(s, c0, out); });
    if (marks.Any(&EventMasks::keyword)) DetectCvv(s, out);
  }
  if (options.pii) {
    DetectEmail(s, marks, out);
    DetectAadhaar(s, marks, out);
    DetectPhone(s, marks, out);
    DetectTaxPan(s, marks, out);
    DetectPassport(s, marks, out);
  }
}

}  // namespace kestrune
