#pragma once
// The twelve detection patterns and the one way the detectors search with them.
//
// The patterns are compiled before main runs, in the order declared here, and
// are read-only afterwards, so any number of threads may search with them at
// once. They are meant for use once main has started (not from other static
// initialisers). They are RE2 patterns in UTF-8 mode: `\d`, `\D` and `\b` are
// ASCII, `(?i)` folds with Unicode simple case folding (U+017F long s matches
// s), `^` and `$` match only at the ends of the whole input.

#include <re2/re2.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune {

extern const re2::RE2 kCardCandidatePattern;  ///< 12 to 19 digits, single space or hyphen between
extern const re2::RE2 kTrack1Pattern;
extern const re2::RE2 kTrack2Pattern;
extern const re2::RE2
    kCardKeywordPattern;  ///< cvv, cvv2, cvc, cvc2, card verification, security code
extern const re2::RE2 kCvvDigitsPattern;  ///< group 2: exactly 3 or 4 digits
extern const re2::RE2 kEmailPattern;
extern const re2::RE2 kPhonePattern;    ///< group 2: 10 digits beginning 6 to 9
extern const re2::RE2 kAadhaarPattern;  ///< group 2: 12 digits in groups of four
extern const re2::RE2 kTaxPanPattern;
extern const re2::RE2 kPassportNoPattern;
extern const re2::RE2 kPassportWordPattern;
extern const re2::RE2 kNonDigitPattern;

/// Ends the process with a message naming the pattern when re did not compile.
/// Called once per pattern during start-up.
void RequireCompiled(const char* name, const re2::RE2& re);

/// Stands in, in the text the patterns search, for each byte that is not valid
/// UTF-8. RE2 lets such a byte match no character class at all, while the
/// detectors must see it as one character that is neither a digit nor a word
/// character. This ASCII control byte is exactly that, and it is no literal of
/// any pattern, so every pattern treats it as it must treat the invalid byte.
inline constexpr char kInvalidByteStandIn = '\x1a';

/// The text to search for line: line itself, or, when line holds bytes that are
/// not valid UTF-8, a copy kept in storage with each such byte replaced by
/// kInvalidByteStandIn. Positions do not move, and every text a pattern can
/// match is ASCII, so a match in the copy is the same text as in line.
std::string_view SearchableText(std::string_view line, std::string& storage);

/// Calls onMatch(groups) for each successive non-overlapping match of re in
/// text, leftmost first; groups[0] is the whole match and groups[1..N-1] the
/// capture groups. Each search resumes where the previous match ended with the
/// whole text still as context: `\b` sees the character before the resumption
/// point, and `^` matches only at the start of text, so a delimiter taken by
/// one match cannot open the next.
template <int N, class OnMatch>
void ForEachMatch(const re2::RE2& re, std::string_view text, OnMatch&& onMatch) {
  static_assert(N >= 1);
  const re2::StringPiece whole(text.data(), text.size());
  re2::StringPiece groups[N];
  std::size_t pos = 0;
  while (pos <= text.size() && re.Match(whole, pos, text.size(), re2::RE2::UNANCHORED, groups, N)) {
    onMatch(static_cast<const re2::StringPiece*>(groups));
    const std::size_t end =
        static_cast<std::size_t>(groups[0].data() - text.data()) + groups[0].size();
    // None of the patterns matches the empty text; step on regardless, so an
    // empty match could never repeat forever.
    pos = groups[0].empty() ? end + 1 : end;
  }
}

/// The view of a matched group.
inline std::string_view PieceView(const re2::StringPiece& group) {
  return std::string_view(group.data(), group.size());
}

}  // namespace kestrune
