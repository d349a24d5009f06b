// The line and text scanner on arbitrary bytes: no crash, no undefined
// behaviour, no input that runs past the time limit (run with -timeout); a text
// scans exactly as its lines do one by one; switches are honoured; every value
// shown is masked; and, where the straightforward reference scanner is built,
// the findings are identical to its own, in the same order.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "detect/finding.h"
#include "detect/scanner.h"
#if __has_include("detect/reference_scanner.h")
#include "detect/reference_scanner.h"
#define KS_HAVE_REFERENCE 1
#endif

namespace kestrune {
namespace {

const std::string kSource = "fuzz.txt";

// The kinds in the order a line reports them; the first three need the card switch.
constexpr std::string_view kKinds[] = {"TRACK",   "PAN",   "CVV",        "EMAIL",
                                       "AADHAAR", "PHONE", "IN_TAX_PAN", "PASSPORT"};
constexpr int kCardKinds = 3;
constexpr std::string_view kBullet = "\u2022";

[[noreturn]] void fail(const std::string& what, std::string_view text) {
  std::fprintf(stderr, "scanner: %s\ninput (%zu bytes): %.*s\n", what.c_str(), text.size(),
               static_cast<int>(text.size()), text.data());
  std::abort();
}

int kindIndex(std::string_view type) {
  for (int i = 0; i < static_cast<int>(std::size(kKinds)); ++i) {
    if (kKinds[i] == type) return i;
  }
  return -1;
}

std::vector<Finding> collect(auto&& scan) {
  std::vector<Finding> out;
  scan([&out](Finding f) { out.push_back(std::move(f)); });
  return out;
}

// The findings of one line: known kinds in detector order, allowed by the
// switches, at the line's source and location, each with its value masked.
void checkLine(const std::vector<Finding>& found, const std::string& location, Options o,
               std::string_view text) {
  int last = 0;
  for (const Finding& f : found) {
    const int kind = kindIndex(f.type);
    if (kind < 0) fail("unknown kind " + f.type, text);
    if (kind < last) fail("kinds out of detector order at " + location, text);
    last = kind;
    if (!(kind < kCardKinds ? o.cards : o.pii))
      fail(f.type + " found while its switch is off", text);
    if (f.testCard && f.type != "PAN") fail(f.type + " marked as a test card", text);
    if (f.source != kSource || f.location != location) {
      fail("finding at " + f.source + " / " + f.location + ", not " + location, text);
    }
    // Every kind masks with bullets, but an e-mail address whose local part
    // has no more than two characters shows it whole.
    const bool bullets = f.masked.find(kBullet) != std::string::npos;
    const bool shortLocal = f.type == "EMAIL" && f.masked.find('@') <= 2;
    if (f.type != "TRACK" && !bullets && !shortLocal) {
      fail(f.type + " shown unmasked: " + f.masked, text);
    }
  }
}

}  // namespace
}  // namespace kestrune

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrune;
  if (size == 0) return 0;
  // The first byte picks the switches; the rest is the text.
  const Options o{(data[0] & 1) != 0, (data[0] & 2) != 0};
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::vector<Finding> whole =
      collect([&](const FindingSink& sink) { ScanText(text, kSource, o, sink); });
  std::vector<Finding> byLine;
  ForEachLine(text, [&](std::string_view line, std::size_t n) {
    const std::string location = "line " + std::to_string(n);
    std::vector<Finding> found =
        collect([&](const FindingSink& sink) { ScanLine(line, kSource, location, o, sink); });
    checkLine(found, location, o, text);
#ifdef KS_HAVE_REFERENCE
    const std::vector<Finding> reference = collect(
        [&](const FindingSink& sink) { ScanLineReference(line, kSource, location, o, sink); });
    if (found != reference) fail("line differs from the reference scanner at " + location, text);
#endif
    byLine.insert(byLine.end(), found.begin(), found.end());
  });
  if (whole != byLine) fail("the text scans differently from its lines", text);
#ifdef KS_HAVE_REFERENCE
  const std::vector<Finding> reference =
      collect([&](const FindingSink& sink) { ScanTextReference(text, kSource, o, sink); });
  if (whole != reference) fail("text differs from the reference scanner", text);
#endif
  return 0;
}
