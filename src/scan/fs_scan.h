#pragma once
// The local folder scanner: one walking thread feeds a bounded queue of file
// paths to eight workers, which read each file whole and scan it as text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "detect/finding.h"
#include "job/job.h"
#include "request/requests.h"
#include "util/status.h"

namespace kestrune {

inline constexpr int kFsWorkers = 8;
inline constexpr std::size_t kFsQueueCapacity = 256;

/// Scans the tree (or single file) at req.Path into the job. Runs on the
/// scan's own thread and returns, always ok, only after every worker has
/// ended.
Status ScanFs(Job& job, const FsReq& req);

/// Scans one queued path: raises skipped when it cannot be examined or read,
/// is not a regular file, is empty, larger than limit or binary; otherwise
/// passes its content to ScanText with path as the source and raises scanned
/// afterwards. With deep, its content goes to ScanDeep instead, binary or not.
void ScanOneFile(Job& job, const std::string& path, int64_t limit, Options opts, bool deep,
                 const FindingSink& sink);

}  // namespace kestrune
