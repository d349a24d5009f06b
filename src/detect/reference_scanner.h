#pragma once
// The straightforward line and text scanner: each detector is one search of
// its pattern over the whole line, with no shortcut. It is the oracle that the
// fast scanner (scanner.h) must agree with finding for finding, and the
// baseline its speed is measured against. Same contracts as ScanText and
// ScanLine.

#include <string>
#include <string_view>

#include "detect/finding.h"
#include "detect/scanner.h"

namespace kestrune {

void ScanTextReference(std::string_view text, const std::string& source, Options options,
                       const FindingSink& sink);

void ScanLineReference(std::string_view line, const std::string& source,
                       const std::string& location, Options options, const FindingSink& sink);

}  // namespace kestrune
