#pragma once
// The pre-pass of the line scanner: one vectorised sweep over a text that marks
// the few positions where a detector could possibly match. Each mark is a
// necessary condition of a finding, never a sufficient one: a position that is
// not marked cannot start a finding, so everything between marks is skipped,
// and every mark is judged exactly afterwards.
//
// Marks are computed on 64-byte blocks as bit masks (bit i is byte i of the
// block). Bytes outside the text count as absent, which every rule treats like
// a line break: not a digit, not a word character, no literal of any pattern.

#include <cstddef>
#include <cstdint>

namespace kestrune {

/// Marks of one 64-byte block, one mask per kind of candidate.
struct EventMasks {
  /// "%", a capital and 12 digits (track 1), or ";" and 12 digits (track 2).
  std::uint64_t track = 0;
  /// First digit of a chain (digits with at most one space or hyphen between
  /// neighbours) of at least 13 digits that begins with a digit some brand
  /// begins with, or that is long enough to hold a second candidate.
  std::uint64_t card = 0;
  /// "cv", "rd v" or "y cod" in any ASCII letter case: every card keyword
  /// holds one ("security code" also when its s is written as the long s).
  std::uint64_t keyword = 0;
  /// "@".
  std::uint64_t at = 0;
  /// First digit of twelve digits in the shape of an Aadhaar number (runs of
  /// 12, 4+8, 8+4 or 4+4+4 digits joined by single separators) after a
  /// non-digit, whatever its first digit.
  std::uint64_t aadhaar = 0;
  /// First digit of a run of exactly 10 digits beginning 6 to 9.
  std::uint64_t phone = 0;
  /// First digit of a run of exactly 4 digits with a capital on either side.
  std::uint64_t taxPan = 0;
  /// First digit of a run of exactly 7 digits with a capital before it.
  std::uint64_t passport = 0;
  /// The marks that can lead to a finding by themselves: all of the above
  /// except Aadhaar shapes that begin with 0 or 1 (those only matter for the
  /// delimiters their matches take from the next one).
  std::uint64_t findings = 0;
};

/// Line feeds at and before a block, counted when a pass is asked to.
struct LineFeeds {
  std::uint64_t mask = 0;     ///< the block's line feeds
  std::uint64_t before = 0;   ///< number of line feeds in the text before the block
  std::size_t lineStart = 0;  ///< where the line that runs into the block starts
};

/// Receives the marks of blocks in block order.
class PrepassSink {
 public:
  /// blockStart: offset of the block in the text.
  virtual void OnBlock(std::size_t blockStart, const EventMasks& marks, const LineFeeds& feeds) = 0;

 protected:
  ~PrepassSink() = default;
};

/// Which kinds of marks a pass is asked for; the others stay zero.
struct PrepassKinds {
  bool cards = true;
  bool pii = true;
};

/// How a pass reports.
struct PrepassMode {
  PrepassKinds kinds;
  /// Count line feeds and hand them to the sink with each block.
  bool countLines = false;
  /// Hand over only blocks with a mark in `findings`; otherwise every block
  /// with any mark.
  bool findingsOnly = false;
};

/// Runs the pre-pass over text[0, size) and hands blocks with marks to sink.
/// Uses the widest vector instructions the processor has.
void RunPrepass(const char* text, std::size_t size, PrepassMode mode, PrepassSink& sink);

/// The instruction sets the pre-pass can run on (for tests that compare them).
enum class PrepassIsa { kScalar, kSse2, kAvx2, kAvx512 };

/// Whether the processor can run isa.
bool PrepassIsaAvailable(PrepassIsa isa);

/// RunPrepass on a chosen instruction set, which must be available.
void RunPrepassOn(PrepassIsa isa, const char* text, std::size_t size, PrepassMode mode,
                  PrepassSink& sink);

}  // namespace kestrune
