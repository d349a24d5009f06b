#pragma once
// The scan of one MongoDB document, apart from any connection: what the
// MongoDB scanner does with each document a server sends.

#include <string>
#include <string_view>

#include "detect/finding.h"

namespace kestrune {

/// Scans the BSON document held in bytes (its length prefix included): every
/// text field of 3 bytes or more and every int32, int64 and double whose
/// ValueText has 10 characters or more, each with the location
/// location + " · " + dotted path. A document that is not sound BSON all the
/// way down, or that nests deeper than the scan walks, is passed over whole:
/// returns false and hands nothing to sink.
bool ScanBsonDocument(std::string_view bytes, const std::string& source,
                      const std::string& location, Options opts, const FindingSink& sink);

}  // namespace kestrune
