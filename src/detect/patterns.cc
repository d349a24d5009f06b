/*
 * Builds the detection patterns as global constants and stops the process during start-up if one
 * of them did not compile. SearchableText prepares a line for them: it returns the line itself
 * when that is well-formed, and otherwise a view of the repaired copy in the caller's storage.
 */
#include "detect/patterns.h"

#include <cstdio>
#include <cstdlib>

#include "util/utf8.h"

namespace kestrune {

// Compiled in this order during start-up. RE2::Quiet: UTF-8 mode, no logging.
const re2::RE2 kCardCandidatePattern(R"((?:\d[ -]?){11,18}\d)", re2::RE2::Quiet);
const re2::RE2 kTrack1Pattern(R"(%[AB][0-9]{12,19}\^[^?]{2,}\^[0-9]{4,})", re2::RE2::Quiet);
const re2::RE2 kTrack2Pattern(R"(;[0-9]{12,19}=[0-9]{4,}\?)", re2::RE2::Quiet);
const re2::RE2 kCardKeywordPattern(R"((?i)\b(cvv2?|cvc2?|card verification|security code)\b)",
                                   re2::RE2::Quiet);
// The delimiters are consumed outside group 2. "12345" gives no match, because no 3 or 4 of its
// digits have a non-digit or a text end on both sides.
const re2::RE2 kCvvDigitsPattern(R"((^|\D)(\d{3,4})(\D|$))", re2::RE2::Quiet);
const re2::RE2 kEmailPattern(R"(\b[A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,}\b)",
                             re2::RE2::Quiet);
const re2::RE2 kPhonePattern(R"((^|\D)([6-9]\d{9})(\D|$))", re2::RE2::Quiet);
const re2::RE2 kAadhaarPattern(R"((^|\D)(\d{4}[ -]?\d{4}[ -]?\d{4})(\D|$))", re2::RE2::Quiet);
const re2::RE2 kTaxPanPattern(R"(\b[A-Z]{3}[ABCFGHLJPT][A-Z]\d{4}[A-Z]\b)", re2::RE2::Quiet);
const re2::RE2 kPassportNoPattern(R"(\b[A-Z][0-9]{7}\b)", re2::RE2::Quiet);
const re2::RE2 kPassportWordPattern(R"((?i)passport)", re2::RE2::Quiet);
const re2::RE2 kNonDigitPattern(R"(\D)", re2::RE2::Quiet);

// RE2::Quiet keeps RE2 from logging the error, and a pattern that failed to compile matches
// nothing, so without this check its detector would silently find nothing.
void RequireCompiled(const char* name, const re2::RE2& re) {
  if (re.ok()) return;
  std::fprintf(stderr, "cannot compile detection pattern %s: %s\n", name, re.error().c_str());
  std::exit(1);
}

namespace {

// Defined after the patterns, so it runs once they are all compiled.
[[maybe_unused]] const bool kPatternsChecked = [] {
  RequireCompiled("kCardCandidatePattern", kCardCandidatePattern);
  RequireCompiled("kTrack1Pattern", kTrack1Pattern);
  RequireCompiled("kTrack2Pattern", kTrack2Pattern);
  RequireCompiled("kCardKeywordPattern", kCardKeywordPattern);
  RequireCompiled("kCvvDigitsPattern", kCvvDigitsPattern);
  RequireCompiled("kEmailPattern", kEmailPattern);
  RequireCompiled("kPhonePattern", kPhonePattern);
  RequireCompiled("kAadhaarPattern", kAadhaarPattern);
  RequireCompiled("kTaxPanPattern", kTaxPanPattern);
  RequireCompiled("kPassportNoPattern", kPassportNoPattern);
  RequireCompiled("kPassportWordPattern", kPassportWordPattern);
  RequireCompiled("kNonDigitPattern", kNonDigitPattern);
  return true;
}();

bool HasHighByte(std::string_view s) {
  for (char c : s) {
    // Plain char may be signed; without the cast, byte 0xC3 would compare as -61 and be missed.
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

}  // namespace

std::string_view SearchableText(std::string_view line, std::string& storage) {
  // Pure ASCII is valid UTF-8, so the cheap byte test spares most such work: full validation runs
  // only when a high byte is present.
  if (!HasHighByte(line) || IsValidUtf8(line)) return line;
  // The returned view points into storage, which must outlive it and stay unchanged while it is in
  // use.
  storage = ReplaceInvalidUtf8(line, kInvalidByteStandIn);
  return storage;
}

}  // namespace kestrune
