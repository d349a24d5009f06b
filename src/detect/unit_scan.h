#pragma once
// The fast path of ScanLine for one unit (a line, or a database value): the
// pre-pass marks candidate positions, then each detector, in detector order,
// judges only its own marks with a hand-written matcher that gives exactly the
// matches of its pattern under the engine's rules (leftmost-first,
// non-overlapping, `^` only at the start of the unit, invalid UTF-8 bytes as
// single non-digit non-word characters). RE2 itself confirms only the rare
// track and keyword tests.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "detect/finding.h"

namespace kestrune {

/// The marks of one unit, as positions from its start, in increasing order.
struct UnitMarks {
  bool track = false;    ///< a track could start somewhere
  bool keyword = false;  ///< a card keyword could stand somewhere
  std::vector<std::size_t> card, at, aadhaar, phone, taxPan, passport;

  void clear();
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
  /// masked text unless empty; detail replaces its detail unless empty.
  void emit(const FindingTemplate& kind, std::string masked, std::string_view detail = {});

 private:
  const std::string& source_;
  const std::string* location_ = nullptr;
  std::size_t lineNumber_ = 0;
  std::string builtLocation_;
  const FindingSink& sink_;
};

/// Fills marks with the pre-pass marks of unit for the detectors options turns on.
void collectMarks(std::string_view unit, Options options, UnitMarks& marks);

/// Runs every detector that options turns on over unit, judging only marks.
void scanUnit(std::string_view unit, const UnitMarks& marks, Options options, UnitOutput& out);

}  // namespace kestrune
