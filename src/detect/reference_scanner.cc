#include "detect/reference_scanner.h"

#include <utility>

#include "detect/card.h"
#include "detect/checksum.h"
#include "detect/patterns.h"

namespace kestrune {
namespace {

// Each detector searches the whole of text, the line as the patterns see it.

/// One "TRACK" finding when the line holds track 1 or, failing that, track 2
/// data, however many tracks it holds.
void detectTrack(std::string_view text, const std::string& source, const std::string& location,
                 const FindingSink& sink) {
  if (re2::RE2::PartialMatch(text, kTrack1Pattern) || re2::RE2::PartialMatch(text, kTrack2Pattern)) {
    sink(makeFinding(kTrackFinding, source, location));
  }
}

/// One "CVV" finding when the line holds a card keyword: for the leftmost group
/// of exactly 3 or 4 digits in the whole line, before or after the keyword.
void detectCvv(std::string_view text, const std::string& source, const std::string& location,
               const FindingSink& sink) {
  if (!re2::RE2::PartialMatch(text, kCardKeywordPattern)) return;
  re2::StringPiece m[3];
  const re2::StringPiece whole(text.data(), text.size());
  if (!kCvvDigitsPattern.Match(whole, 0, text.size(), re2::RE2::UNANCHORED, m, 3)) return;
  Finding f = makeFinding(kCvvFinding, source, location);
  f.Masked = maskCvv(pieceView(m[2]));
  sink(std::move(f));
}

void detectEmail(std::string_view text, const std::string& source, const std::string& location,
                 const FindingSink& sink) {
  forEachMatch<1>(kEmailPattern, text, [&](const re2::StringPiece* m) {
    Finding f = makeFinding(kEmailFinding, source, location);
    f.Masked = maskEmail(pieceView(m[0]));
    sink(std::move(f));
  });
}

/// Twelve digits whose first is 2 to 9 and that pass the Verhoeff check.
void detectAadhaar(std::string_view text, const std::string& source, const std::string& location,
                   const FindingSink& sink) {
  forEachMatch<3>(kAadhaarPattern, text, [&](const re2::StringPiece* m) {
    const std::string digits = stripNonDigits(pieceView(m[2]));
    if (digits.size() != 12 || digits[0] < '2' || digits[0] > '9') return;
    if (!verhoeffValid(digits)) return;
    Finding f = makeFinding(kAadhaarFinding, source, location);
    f.Masked = maskTail(digits, 4);
    sink(std::move(f));
  });
}

void detectPhone(std::string_view text, const std::string& source, const std::string& location,
                 const FindingSink& sink) {
  forEachMatch<3>(kPhonePattern, text, [&](const re2::StringPiece* m) {
    Finding f = makeFinding(kPhoneFinding, source, location);
    f.Masked = maskTail(pieceView(m[2]), 4);
    sink(std::move(f));
  });
}

void detectTaxPan(std::string_view text, const std::string& source, const std::string& location,
                  const FindingSink& sink) {
  forEachMatch<1>(kTaxPanPattern, text, [&](const re2::StringPiece* m) {
    Finding f = makeFinding(kTaxPanFinding, source, location);
    f.Masked = maskTaxPan(pieceView(m[0]));
    sink(std::move(f));
  });
}

/// Passport numbers, only on a line that holds the word passport.
void detectPassport(std::string_view text, const std::string& source, const std::string& location,
                    const FindingSink& sink) {
  if (!re2::RE2::PartialMatch(text, kPassportWordPattern)) return;
  forEachMatch<1>(kPassportNoPattern, text, [&](const re2::StringPiece* m) {
    Finding f = makeFinding(kPassportFinding, source, location);
    f.Masked = maskPassport(pieceView(m[0]));
    sink(std::move(f));
  });
}

}  // namespace

void ScanTextReference(std::string_view text, const std::string& source, Options options,
                       const FindingSink& sink) {
  forEachLine(text, [&](std::string_view line, std::size_t number) {
    ScanLineReference(line, source, "line " + std::to_string(number), options, sink);
  });
}

void ScanLineReference(std::string_view line, const std::string& source,
                       const std::string& location, Options options, const FindingSink& sink) {
  if (!options.Cards && !options.Pii) return;
  std::string storage;
  const std::string_view text = searchableText(line, storage);
  if (options.Cards) {
    detectTrack(text, source, location, sink);
    checkCards(text, source, location, sink);
    detectCvv(text, source, location, sink);
  }
  if (options.Pii) {
    detectEmail(text, source, location, sink);
    detectAadhaar(text, source, location, sink);
    detectPhone(text, source, location, sink);
    detectTaxPan(text, source, location, sink);
    detectPassport(text, source, location, sink);
  }
}

}  // namespace kestrune
