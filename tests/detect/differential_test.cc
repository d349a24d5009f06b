// The fast scanner against the reference: identical findings, byte for byte
// and in the same order, on hand-written corner cases, on random lines and
// bytes, and on a generated corpus of realistic files.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "corpus.h"
#include "detect/reference_scanner.h"
#include "detect/scanner.h"
#include "expect.h"

namespace kestrune {
namespace {

// Cards and personal data are scanned apart and together, so a difference that shows only when one
// group runs without the other is found too.
constexpr Options kOptionSets[] = {kCardsOnly, kPiiOnly, kBoth};

// Expects at least one flag to be set, as in kOptionSets; with neither, the name would also read
// "pii".
std::string OptionsName(Options o) {
  return o.cards && o.pii ? "cards+pii" : o.cards ? "cards" : "pii";
}

// Findings are kept in the order the sink receives them, because callers compare the lists element
// by element and order counts.
std::vector<Finding> TextFindings(const Scanner& scanner, std::string_view text, Options o) {
  std::vector<Finding> got;
  scanner.scanText(text, kSource, o, [&](Finding f) { got.push_back(std::move(f)); });
  return got;
}

/// A line of text for a failure message, cut short when long.
std::string Excerpt(std::string_view line) {
  // The cut is made before escaping, so 400 bytes can print as up to 1600 characters when each
  // becomes \xNN. A cut inside a multi-byte character does no harm, as Shown works byte by byte.
  return Shown(line.substr(0, 400)) + (line.size() > 400 ? "..." : "");
}

/// Expects both scanners to give the same findings for text; on a difference,
/// names the first line where they part, with the line itself. Adds the kinds
/// the reference found to kinds, when given.
void ExpectSameText(std::string_view text, Options o, const std::string& what,
                    std::set<std::string>* kinds = nullptr) {
  // Index 0 is the fast scanner and 1 the reference; the labels in the failure message rely on
  // that order in kScanners.
  const std::vector<Finding> fast = TextFindings(kScanners[0], text, o);
  const std::vector<Finding> reference = TextFindings(kScanners[1], text, o);
  // Collected before the early return below, since texts on which the scanners agree must count
  // towards the kinds as well.
  if (kinds != nullptr) {
    for (const Finding& f : reference) kinds->insert(f.type);
  }
  if (fast == reference) return;
  // The lists are known to differ here, so at most one iterator is at its end. If fast has two
  // findings and reference the same two plus a third, f is the end and r points to the third,
  // which then supplies the location.
  const auto [f, r] = std::mismatch(fast.begin(), fast.end(), reference.begin(), reference.end());
  const std::string location = f != fast.end() ? f->location : r->location;
  std::string line;
  // A finding carries only its location text, so the line is recovered by building "line N" for
  // each line and comparing. This ties the lookup to the location format that scanText writes.
  ForEachLine(text, [&](std::string_view l, std::size_t n) {
    if ("line " + std::to_string(n) == location) line = l;
  });
  // The message lists everything both scanners found at that location, as one differing pair would
  // not show whether a finding is missing, extra or merely out of order.
  std::vector<Finding> fastAt, referenceAt;
  std::copy_if(fast.begin(), fast.end(), std::back_inserter(fastAt),
               [&](const Finding& x) { return x.location == location; });
  std::copy_if(reference.begin(), reference.end(), std::back_inserter(referenceAt),
               [&](const Finding& x) { return x.location == location; });
  // ADD_FAILURE does not stop the test, so the remaining option sets and seeds still run.
  ADD_FAILURE() << what << " (" << OptionsName(o) << "): scanners differ first at " << location
                << ": " << Excerpt(line) << "\n  fast:      " << testing::PrintToString(fastAt)
                << "\n  reference: " << testing::PrintToString(referenceAt);
}

// Hands the whole unit to scanLine in one call, line feeds included, unlike ExpectSameText, which
// goes through scanText. Findings here all carry kLocation, so the excerpt is what identifies the
// input.
void ExpectSameUnit(std::string_view unit, Options o) {
  EXPECT_EQ(ScanLine(kScanners[0], unit, o), ScanLine(kScanners[1], unit, o))
      << OptionsName(o) << " unit: " << Excerpt(unit);
}

/// Random bytes from a small alphabet weighted towards digits and the
/// characters the rules turn on, so that corner cases come thick and fast.
std::string RandomBytes(std::uint64_t seed, std::size_t size) {
  // Digits listed twice are drawn more often. \xc5\xbf (long s) and \xe2\x84\xaa (Kelvin sign)
  // fold to s and k in case-insensitive Unicode matching, and \xff, \xc5 and \xbf on their own are
  // invalid UTF-8. The NUL entry is built by count because the literal "\0" would become an empty
  // string.
  static const std::vector<std::string> kAlphabet = {"0",
                                                     "1",
                                                     "2",
                                                     "3",
                                                     "4",
                                                     "5",
                                                     "6",
                                                     "7",
                                                     "8",
                                                     "9",
                                                     "9",
                                                     "8",
                                                     "7",
                                                     "6",
                                                     "4",
                                                     "2",
                                                     " ",
                                                     " ",
                                                     "-",
                                                     ",",
                                                     "\n",
                                                     "@",
                                                     ".",
                                                     "_",
                                                     "a",
                                                     "Z",
                                                     "A",
                                                     "B",
                                                     "P",
                                                     "E",
                                                     "K",
                                                     "%",
                                                     "^",
                                                     ";",
                                                     "=",
                                                     "?",
                                                     "\xff",
                                                     "\xc5\xbf",
                                                     "\xc5",
                                                     "\xbf",
                                                     "\xc3\xa9",
                                                     "\xe2\x84\xaa",
                                                     std::string(1, '\0'),
                                                     "\r",
                                                     "cvv",
                                                     "passport",
                                                     "ab@cd.ef"};
  bench::Rng rng(seed);
  std::string out;
  while (out.size() < size) out += rng.Pick(kAlphabet);
  // Tokens are added whole, so the result can run past size by up to seven bytes, when an
  // eight-byte token such as "passport" starts one byte short.
  return out;
}

/// Splits text into units of one to four lines, line feeds kept inside, as a
/// database value holding line breaks would be.
std::vector<std::string_view> MultiLineUnits(std::string_view text, std::uint64_t seed) {
  // The units are views into text, which must outlive them. Together they cover every byte once
  // and in order.
  bench::Rng rng(seed);
  std::vector<std::string_view> units;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    for (int lines = static_cast<int>(rng.Range(1, 4)); lines > 0 && end < text.size(); --lines) {
      // The search starts one past end because a later unit begins on the line feed that ended the
      // one before; searching from end would find it again and make no progress. With one line per
      // unit, "a\nb\nc" splits into "a", "\nb" and "\nc".
      end = text.find('\n', end + 1);
      if (end == std::string_view::npos) end = text.size();
    }
    units.push_back(text.substr(start, end - start));
    start = end;
  }
  return units;
}

TEST(DifferentialTest, AdversarialLines) {
  const std::vector<std::string> lines = bench::AdversarialLines();
  std::string text;
  // Each line is checked alone as a unit, then all of them again as one text, where line splitting
  // and line numbers come into play.
  for (const std::string& line : lines) {
    for (Options o : kOptionSets) ExpectSameUnit(line, o);
    (text += line) += '\n';
  }
  std::set<std::string> kinds;
  for (Options o : kOptionSets) ExpectSameText(text, o, "adversarial lines", &kinds);
  // Two scanners that both found nothing would agree, so the input is also required to produce
  // every kind of finding.
  EXPECT_EQ(kinds.size(), 8u) << "the set should give findings of all eight kinds";
}

TEST(DifferentialTest, RandomTokenLines) {
  for (std::uint64_t seed : {1, 2, 3}) {
    const std::string text = bench::RandomAdversarialText(seed, 6000);
    for (Options o : kOptionSets)
      ExpectSameText(text, o, "token lines, seed " + std::to_string(seed));
    for (std::string_view unit : MultiLineUnits(text, seed)) ExpectSameUnit(unit, kBoth);
  }
}

TEST(DifferentialTest, RandomBytes) {
  for (std::uint64_t seed : {11, 12, 13, 14}) {
    const std::string text = RandomBytes(seed, 300000);
    for (Options o : kOptionSets)
      ExpectSameText(text, o, "random bytes, seed " + std::to_string(seed));
    for (std::string_view unit : MultiLineUnits(text, seed)) ExpectSameUnit(unit, kBoth);
    // The line feeds stay inside this unit, so a scanner has to treat 300000 bytes or slightly
    // more as a single line.
    ExpectSameUnit(text, kBoth);  // one very long unit
  }
}

TEST(DifferentialTest, GeneratedCorpus) {
  bench::CorpusOptions options;
  options.seed = 99;
  // 6 << 20 is 6 MiB, asked for across 60 files.
  options.totalBytes = 6 << 20;
  options.files = 60;
  int files = 0;
  std::set<std::string> kinds;
  bench::GenerateCorpus(options, [&](bench::CorpusFile f) {
    ++files;
    for (Options o : kOptionSets) ExpectSameText(f.content, o, f.path, &kinds);
  });
  // Without a floor on the file count, a generator that called back rarely or not at all would let
  // the comparisons pass on next to nothing.
  EXPECT_GE(files, 50);
  EXPECT_EQ(kinds.size(), 8u) << "the corpus should give findings of all eight kinds";
}

}  // namespace
}  // namespace kestrune
