#include "detect/scanner.h"

#include "detect/prepass.h"
#include "detect/unit_scan.h"

namespace kestrune {
namespace {

/// Finds the lines of a text that hold a mark that can lead to a finding, in
/// order, and scans each of them; every other line is known to give nothing.
class MarkedLines final : public PrepassSink {
 public:
  MarkedLines(std::string_view text, const std::string& source, Options options,
              const FindingSink& sink)
      : text_(text), source_(source), options_(options), sink_(sink) {}

  void onBlock(std::size_t blockStart, const EventMasks& m, std::uint64_t lineFeeds,
               std::uint64_t lineFeedsBefore) override {
    std::uint64_t marks = m.findings & notBefore(blockStart);
    while (marks != 0) {
      const int bit = __builtin_ctzll(marks);
      const std::size_t p = blockStart + static_cast<std::size_t>(bit);
      const std::uint64_t lineNumber = lineFeedsBefore +
                                       static_cast<std::uint64_t>(__builtin_popcountll(
                                           lineFeeds & ((std::uint64_t{1} << bit) - 1))) +
                                       1;
      // The line holding p starts after the last line feed before p; no line
      // feed lies between the end of the last scanned line and its start.
      const std::size_t lastFeed = text_.rfind('\n', p);
      const std::size_t start =
          lastFeed == std::string_view::npos || lastFeed < next_ ? next_ : lastFeed + 1;
      std::size_t end = text_.find('\n', p);
      if (end == std::string_view::npos) end = text_.size();
      scanLine(text_.substr(start, end - start), lineNumber);
      next_ = end + 1;
      marks &= notBefore(blockStart);
    }
  }

 private:
  /// Bits of the block at blockStart from next_ on.
  std::uint64_t notBefore(std::size_t blockStart) const {
    if (next_ <= blockStart) return ~std::uint64_t{0};
    if (next_ - blockStart >= 64) return 0;
    return ~std::uint64_t{0} << (next_ - blockStart);
  }

  void scanLine(std::string_view line, std::uint64_t number) {
    collectMarks(line, options_, marks_);
    UnitOutput out(source_, static_cast<std::size_t>(number), sink_);
    scanUnit(line, marks_, options_, out);
  }

  std::string_view text_;
  const std::string& source_;
  Options options_;
  const FindingSink& sink_;
  std::size_t next_ = 0;  ///< start of the first line not yet scanned
  UnitMarks marks_;
};

}  // namespace

void ScanText(std::string_view text, const std::string& source, Options options,
              const FindingSink& sink) {
  if (!options.Cards && !options.PII) return;
  MarkedLines lines(text, source, options, sink);
  RunPrepass(text.data(), text.size(), PrepassMode{{options.Cards, options.PII}, true, true},
             lines);
}

void ScanLine(std::string_view line, const std::string& source, const std::string& location,
              Options options, const FindingSink& sink) {
  if (!options.Cards && !options.PII) return;
  UnitMarks marks;
  collectMarks(line, options, marks);
  UnitOutput out(source, location, sink);
  scanUnit(line, marks, options, out);
}

}  // namespace kestrune
