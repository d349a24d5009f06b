#pragma once
// The local folder scanner: one walking thread feeds a bounded queue of file
// paths to eight workers, which read each file whole and scan it as text.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "detect/finding.h"
#include "job/job.h"

namespace kestrune {

/// Directory names that both folder walks leave out, matched byte for byte
/// against one path element. Filled before main runs; read-only after.
extern const std::set<std::string, std::less<>> skipDirs;

inline constexpr int kFSWorkers = 8;
inline constexpr std::size_t kFSQueueCapacity = 256;
inline constexpr int64_t kDefaultMaxMB = 10;

/// The per-file size limit in bytes: maxMB MiB, 10 MiB when maxMB <= 0, and
/// the largest int64 when the product would not fit.
int64_t SizeLimitBytes(int64_t maxMB);

/// Scans the tree (or single file) at root into job and finishes the job,
/// always with no error, as its last step. Runs on the scan's own thread and
/// returns only after every worker has ended.
void scanFS(std::shared_ptr<Job> job, std::string root, int64_t maxMB, Options opts);

/// Scans one queued path: raises Skipped when it cannot be examined or read,
/// is not a regular file, is empty, larger than limit or binary (a zero byte in
/// its first 512 bytes); otherwise passes its content to ScanText with path as
/// the source and raises Scanned afterwards.
void scanOneFile(const std::shared_ptr<Job>& job, const std::string& path, int64_t limit,
                 Options opts);

}  // namespace kestrune
