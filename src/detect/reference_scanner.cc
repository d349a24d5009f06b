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
void DetectTrack(std::string_view text, const std::string& source, const std::string& location,
                 const FindingSink& sink) {
  if (re2::RE2::PartialMatch(text, kTrack1Pattern) ||
      re2::RE2::PartialMatch(text, kTrack2Pattern)) {
    sink(MakeFinding(kTrackFinding, source, location));
  }
}

/// One "CVV" finding when the line holds a card keyword: for the leftmost group
/// of exactly 3 or 4 digits in the whole line, before or after the keyword.
void DetectCvv(std::string_view text, const std::string& source, const std::string& location,
               const FindingSink& sink) {
  if (!re2::RE2::PartialMatch(text, kCardKeywordPattern)) return;
  re2::StringPiece m[3];
  const re2::StringPiece whole(text.data(), text.size());
  if (!kCvvDigitsPattern.Match(whole, 0, text.size(), re2::RE2::UNANCHORED, m, 3)) return;
  Finding f = MakeFinding(kCvvFinding, source, location);
  f.masked = MaskCvv(PieceView(m[2]));
  sink(std::move(f));
}

void DetectEmail(std::string_view text, const std::string& source, const std::string& location,
                 const FindingSink& sink) {
  ForEachMatch<1>(kEmailPattern, text, [&](const re2::StringPiece* m) {
    Finding f = MakeFinding(kEmailFinding, source, location);
    f.masked = MaskEmail(PieceView(m[0]));
    sink(std::move(f));
  });
}

/// Twelve digits whose first is 2 to 9 and that pass the Verhoeff check.
void DetectAadhaar(std::string_view text, const std::string& source, const std::string& location,
                   const FindingSink& sink) {
  ForEachMatch<3>(kAadhaarPattern, text, [&](const re2::StringPiece* m) {
    const std::string digits = StripNonDigits(PieceView(m[2]));
    if (digits.size() != 12 || digits[0] < '2' || digits[0] > '9') return;
    if (!VerhoeffValid(digits)) return;
    Finding f = MakeFinding(kAadhaarFinding, source, location);
    f.masked = MaskTail(digits, 4);
    sink(std::move(f));
  });
}

void DetectPhone(std::string_view text, const std::string& source, const std::string& location,
                 const FindingSink& sink) {
  ForEachMatch<3>(kPhonePattern, text, [&](const re2::StringPiece* m) {
    Finding f = MakeFinding(kPhoneFinding, source, location);
    f.masked = MaskTail(PieceView(m[2]), 4);
    sink(std::move(f));
  });
}

void DetectTaxPan(std::string_view text, const std::string& source, const std::string& location,
                  const FindingSink& sink) {
  ForEachMatch<1>(kTaxPanPattern, text, [&](const re2::StringPiece* m) {
    Finding f = MakeFinding(kTaxPanFinding, source, location);
    f.masked = MaskTaxPan(PieceView(m[0]));
    sink(std::move(f));
  });
}

/// Passport numbers, only on a line that holds the word passport.
void DetectPassport(std::string_view text, const std::string& source, const std::string& location,
                    const FindingSink& sink) {
  if (!re2::RE2::PartialMatch(text, kPassportWordPattern)) return;
  ForEachMatch<1>(kPassportNoPattern, text, [&](const re2::StringPiece* m) {
    Finding f = MakeFinding(kPassportFinding, source, location);
    f.masked = MaskPassport(PieceView(m[0]));
    sink(std::move(f));
  });
}

}  // namespace

void ScanTextReference(std::string_view text, const std::string& source, Options options,
                       const FindingSink& sink) {
  ForEachLine(text, [&](std::string_view line, std::size_t number) {
    ScanLineReference(line, source, "line " + std::to_string(number), options, sink);
  });
}

void ScanLineReference(std::string_view line, const std::string& source,
                       const std::string& location, Options options, const FindingSink& sink) {
  if (!options.cards && !options.pii) return;
  std::string storage;
  const std::string_view text = SearchableText(line, storage);
  if (options.cards) {
    DetectTrack(text, source, location, sink);
    CheckCards(text, source, location, sink);
    DetectCvv(text, source, location, sink);
  }
  if (options.pii) {
    DetectEmail(text, source, location, sink);
    DetectAadhaar(text, source, location, sink);
    DetectPhone(text, source, location, sink);
    DetectTaxPan(text, source, location, sink);
    DetectPassport(text, source, location, sink);
  }
}

}  // namespace kestrune
