#pragma once
// The JSON form of a finding.

#include <string>

#include "detect/finding.h"

namespace kestrune {

/// Appends the JSON object of a finding: source, location, type, detail,
/// masked, critical, in that order.
void AppendFindingJson(std::string& out, const Finding& f);

}  // namespace kestrune
