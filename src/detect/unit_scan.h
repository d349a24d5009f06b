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

/// The marks of one unit, the stretch [base, end) of the text the pre-pass ran
/// over: the blocks with marks that cover it, in order. Marks of the first and
/// last block that lie outside the unit are left out.
class UnitMarks {
 public:
  UnitMarks(const MarkBlock* first, const MarkBlock* last, std::size_t base, std::size_t end)
      : first_(first), last_(last), base_(base) {
    if (first_ == last_) return;
    if (first_->start < base) firstKeep_ <<= base - first_->start;
    const MarkBlock* back = last_ - 1;
    if (end < back->start + 64) {
      lastKeep_ = end <= back->start ? 0 : ~(~std::uint64_t{0} << (end - back->start));
    }
  }

  using Kind = std::uint64_t EventMasks::*;

  /// Calls f(position) for each mark of kind, from the unit's start, in order.
  template <class F>
  void ForEach(Kind kind, F&& f) const {
    for (const MarkBlock* b = first_; b != last_; ++b) {
      for (std::uint64_t bits = Marks(b, kind); bits != 0; bits &= bits - 1) {
        f(b->start + static_cast<std::size_t>(__builtin_ctzll(bits)) - base_);
      }
    }
  }

  /// Whether the unit has a mark of kind.
  bool Any(Kind kind) const {
    for (const MarkBlock* b = first_; b != last_; ++b) {
      if (Marks(b, kind) != 0) return true;
    }
    return false;
  }

 private:
  std::uint64_t Marks(const MarkBlock* b, Kind kind) const {
    std::uint64_t bits = b->masks.*kind;
    if (b == first_) bits &= firstKeep_;
    if (b == last_ - 1) bits &= lastKeep_;
    return bits;
  }

  const MarkBlock* first_;
  const MarkBlock* last_;
  std::size_t base_;
  std::uint64_t firstKeep_ = ~std::uint64_t{0};
  std::uint64_t lastKeep_ = ~std::uint64_t{0};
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
  /// masked text unless empty; detail replaces its detail unless empty;
  /// testCard marks a well-known test card number. The kind is a compile-time
  /// constant, so its texts are copied at fixed sizes.
  template <const FindingTemplate& Kind>
  void Emit(std::string masked, std::string_view detail = {}, bool testCard = false) {
    sink_(Finding{source_, Location(), std::string(Kind.type),
                  detail.empty() ? std::string(Kind.detail) : std::string(detail),
                  masked.empty() ? std::string(Kind.masked) : std::move(masked), Kind.critical,
                  testCard});
  }

 private:
  /// The location, written out the first time it is needed.
  const std::string& Location();

  const std::string& source_;
  const std::string* location_ = nullptr;
  std::size_t lineNumber_ = 0;
  std::string builtLocation_;
  const FindingSink& sink_;
};

/// The pre-pass marks of unit for the detectors options turns on, block by
/// block, into blocks.
void CollectMarks(std::string_view unit, Options options, std::vector<MarkBlock>& blocks);

/// Runs every detector that options turns on over unit, judging only marks.
void ScanUnit(std::string_view unit, const UnitMarks& marks, Options options, UnitOutput& out);

}  // namespace kestrune
