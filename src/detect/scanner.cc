#include "detect/scanner.h"

#include <algorithm>
#include <vector>

#include "detect/prepass.h"
#include "detect/unit_scan.h"

namespace kestrune {
namespace {

/// Scans the lines of a text that hold a mark that can lead to a finding, in
/// order, with the marks the one pass over the whole text found in them; every
/// other line is known to give nothing. A mark depends only on bytes of its
/// own line (a line feed is in no class, exactly like the end of a line), so
/// the marks of the whole text, cut at line feeds, are those of each line.
class MarkedLines final : public PrepassSink {
 public:
  MarkedLines(std::string_view text, const std::string& source, Options options,
              const FindingSink& sink)
      : text_(text), source_(source), options_(options), sink_(sink) {}

  void OnBlock(std::size_t blockStart, const EventMasks& m, const LineFeeds& feeds) override {
    // Marks of earlier blocks are complete: a line that ended before this
    // block can be scanned.
    if (line_.open && line_.end < blockStart) ScanLine();
    blocks_.push_back(MarkBlock{blockStart, m});
    for (std::uint64_t bits = m.findings; bits != 0; bits &= bits - 1) {
      const int bit = __builtin_ctzll(bits);
      const std::size_t p = blockStart + static_cast<std::size_t>(bit);
      if (line_.open && p < line_.end) continue;
      if (line_.open) ScanLine();
      OpenLine(blockStart, bit, feeds);
    }
    if (!line_.open && feeds.mask != 0) {
      // Lines that ended in this block had no mark that leads to a finding.
      DropBefore(blockStart + 63 - static_cast<std::size_t>(__builtin_clzll(feeds.mask)));
    }
  }

  /// Scans the last marked line, once the pass is over.
  void Finish() {
    if (line_.open) ScanLine();
  }

 private:
  struct Line {
    bool open = false;
    std::size_t start = 0, end = 0;  // end: its line feed, or the end of the text
    std::uint64_t number = 0;
  };

  /// Opens the line that holds bit `bit` of the block at blockStart.
  void OpenLine(std::size_t blockStart, int bit, const LineFeeds& feeds) {
    const std::uint64_t feedsBefore = feeds.mask & ((std::uint64_t{1} << bit) - 1);
    line_.start = feedsBefore == 0
                      ? feeds.lineStart
                      : blockStart + 64 - static_cast<std::size_t>(__builtin_clzll(feedsBefore));
    line_.number = feeds.before + static_cast<std::uint64_t>(__builtin_popcountll(feedsBefore)) + 1;
    const std::uint64_t feedsAfter = feeds.mask & (~std::uint64_t{1} << bit);
    if (feedsAfter != 0) {
      line_.end = blockStart + static_cast<std::size_t>(__builtin_ctzll(feedsAfter));
    } else {
      line_.end = text_.find('\n', std::min(blockStart + 64, text_.size()));
      if (line_.end == std::string_view::npos) line_.end = text_.size();
    }
    line_.open = true;
  }

  void ScanLine() {
    const std::size_t start = line_.start, end = line_.end;
    DropBefore(start);
    std::size_t last = first_;
    while (last < blocks_.size() && blocks_[last].start < end) ++last;
    const UnitMarks marks(blocks_.data() + first_, blocks_.data() + last, start, end);
    UnitOutput out(source_, static_cast<std::size_t>(line_.number), sink_);
    ScanUnit(text_.substr(start, end - start), marks, options_, out);
    line_.open = false;
    DropBefore(end);
  }

  /// Forgets the blocks that hold nothing at or after position p.
  void DropBefore(std::size_t p) {
    while (first_ < blocks_.size() && blocks_[first_].start + 64 <= p) ++first_;
    if (first_ == blocks_.size()) {
      blocks_.clear();
      first_ = 0;
    } else if (first_ > 1024) {
      blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(first_));
      first_ = 0;
    }
  }

  std::string_view text_;
  const std::string& source_;
  Options options_;
  const FindingSink& sink_;
  Line line_;
  std::vector<MarkBlock> blocks_;  ///< blocks with marks, from first_ on still needed
  std::size_t first_ = 0;
};

}  // namespace

void ScanText(std::string_view text, const std::string& source, Options options,
              const FindingSink& sink) {
  if (!options.cards && !options.pii) return;
  MarkedLines lines(text, source, options, sink);
  RunPrepass(text.data(), text.size(), PrepassMode{{options.cards, options.pii}, true, false},
             lines);
  lines.Finish();
}

void ScanLine(std::string_view line, const std::string& source, const std::string& location,
              Options options, const FindingSink& sink) {
  if (!options.cards && !options.pii) return;
  std::vector<MarkBlock> blocks;
  CollectMarks(line, options, blocks);
  const UnitMarks marks(blocks.data(), blocks.data() + blocks.size(), 0, line.size());
  UnitOutput out(source, location, sink);
  ScanUnit(line, marks, options, out);
}

}  // namespace kestrune
