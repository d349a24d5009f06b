#pragma once
// The fast path of ScanLine for one unit (a line, or a database value): the
// pre-pass marks candidate positions, then each detector, in detector order,
// judges only its own marks with a hand-written matcher that gives exactly the
// matches of its pattern under the engine's rules (leftmost-first,
// non-overlapping, `^` only at the start of the unit, invalid UTF-8 bytes as
// single non-digit non-word characters). RE2 itself confirms only the rare
// track and keyword tests.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "detect/finding.h"
#include "detect/prepass.h"

namespace kestrune {

/// The pre-pass marks of one block, at its offset in the text that was passed.
struct MarkBlock {
  std::size_t start = 0;
  EventMasks masks;
};

/// The marks of one unit that starts at `base` in the text the pre-pass ran
/// over: the blocks with marks that cover it, in order, holding no mark
/// outside the unit.
class UnitMarks {
 public:
  UnitMarks(const MarkBlock* first, const MarkBlock* last, std::size_t base)
      : first_(first), last_(last), base_(base) {}

  using Kind = std::uint64_t EventMasks::*;

  /// Calls f(position) for each mark of kind, from the unit's start, in order.
  template <class F>
  void forEach(Kind kind, F&& f) const {
    for (const MarkBlock* b = first_; b != last_; ++b) {
      for (std::uint64_t bits = b->masks.*kind; bits != 0; bits &= bits - 1) {
        f(b->start + static_cast<std::size_t>(__builtin_ctzll(bits)) - base_);
      }
    }
  }

  /// Whether the unit has a mark of kind.
  bool any(Kind kind) const {
    for (const MarkBlock* b = first_; b != last_; ++b) {
      if (b->masks.*kind != 0) return true;
    }
    return false;
  }

 private:
  const MarkBlock* first_;
  const MarkBlock* last_;
  std::size_t base_;
};

/// Where the findings of one unit go: the sink, with the source and the
/// location. A location given as a line number is written out only when the
/// unit has a finding.
class UnitOutput {
 public:
  UnitOutput(const std::string& source, const std::string& location, const FindingSink& sink)
      : source_(source), location_(&location), sink_(sink) {}
  UnitOutput(const std::string& source, std::size_t lineNumber, const FindingSink& sink)
      : source_(source), lineNumber_(lineNumber), sink_(sink) {}

  /// Hands one finding of kind to the sink. masked replaces the template's
  /// masked text unless empty; detail replaces its detail unless empty. The
  /// kind is a compile-time constant, so its texts are copied at fixed sizes.
  template <const FindingTemplate& kind>
  void emit(std::string masked, std::string_view detail = {}) {
    sink_(Finding{source_, location(), std::string(kind.Type),
                  detail.empty() ? std::string(kind.Detail) : std::string(detail),
                  masked.empty() ? std::string(kind.Masked) : std::move(masked), kind.Critical});
  }

 private:
  /// The location, written out the first time it is needed.
  const std::string& location();

  const std::string& source_;
  const std::string* location_ = nullptr;
  std::size_t lineNumber_ = 0;
  std::string builtLocation_;
  const FindingSink& sink_;
};

/// The pre-pass marks of unit for the detectors options turns on, block by
/// block, into blocks.
void collectMarks(std::string_view unit, Options options, std::vector<MarkBlock>& blocks);

/// Runs every detector that options turns on over unit, judging only marks.
void scanUnit(std::string_view unit, const UnitMarks& marks, Options options, UnitOutput& out);

}  // namespace kestrune
