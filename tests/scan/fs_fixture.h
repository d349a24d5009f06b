#pragma once
// What the folder scanner tests share: a file content with one finding and
// running a scan to its end.

#include <cstdint>
#include <string>
#include <string_view>

#include "detect/finding.h"
#include "job/job.h"
#include "request/requests.h"
#include "scan/fs_scan.h"

namespace kestrune::testing {

/// One e-mail address: exactly one finding per file, masked as written.
inline constexpr std::string_view kOneFinding = "mail ab@x.io\n";
/// The personal-data detectors only.
inline constexpr Options kPiiOnly{false, true};

/// Runs the folder scanner on the job to its end, as the scan endpoint does.
inline void RunFs(Job& job, const std::string& root, int64_t maxMb, Options opts) {
  RunToEnd(job, [&](Job& j) { return ScanFs(j, FsReq{root, maxMb, opts.cards, opts.pii}); });
}

}  // namespace kestrune::testing
