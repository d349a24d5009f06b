#pragma once
// The line and text scanner: the single entry point of detection.

#include <string>
#include <string_view>

#include "detect/finding.h"

namespace kestrune {

/// Splits text at every line feed and scans each line with the location
/// "line N" (N from 1; blank lines count). Reentrant.
void ScanText(std::string_view text, const std::string& source, Options opts,
              const FindingSink& sink);

/// Runs every enabled detector over text as one unit, in detector order, and
/// hands each finding to sink the moment it is made. Reentrant.
void ScanLine(std::string_view text, const std::string& source, const std::string& location,
              Options opts, const FindingSink& sink);

}  // namespace kestrune
