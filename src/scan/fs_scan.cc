#include "scan/fs_scan.h"

#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "detect/scanner.h"
#include "platform/dir_walk.h"
#include "platform/file_read.h"
#include "scan/deep_scan.h"
#include "scan/file_rules.h"
#include "scan/path_queue.h"
#include "util/path_clean.h"

namespace kestrune {
namespace {

bool IsHiddenName(std::string_view name) {
  return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

}  // namespace

void ScanOneFile(Job& job, const std::string& path, int64_t limit, Options opts, bool deep,
                 const FindingSink& sink) {
  try {
    const std::optional<int64_t> size = FileSize(path);
    if (!size || *size > limit || *size == 0) {
      job.skipped.fetch_add(1);
      return;
    }
    const std::optional<std::string> content = ReadWholeFile(path, limit);
    if (content && deep) {
      ScanDeep(job, path, *content, limit, opts, sink);
      return;
    }
    if (!content || LooksBinary(*content)) {
      job.skipped.fetch_add(1);
      return;
    }
    ScanText(*content, path, opts, sink);
  } catch (const std::bad_alloc&) {
    // Out of memory for this file: pass it over, keep the scan going.
    job.skipped.fetch_add(1);
    return;
  }
  job.scanned.fetch_add(1);
}

Status ScanFs(Job& job, const FsReq& request) {
  FsReq req = request;
  ApplyDefaults(req);
  const Options opts{req.cards, req.pii};
  const int64_t limit = SizeLimitBytes(req.maxMb);
  const FindingSink sink = SinkFor(job);

  PathQueue queue(kFsQueueCapacity);
  std::vector<std::thread> workers;
  // Closes the queue and waits for every worker, on every way out.
  struct JoinWorkers {
    PathQueue& queue;
    std::vector<std::thread>& workers;
    ~JoinWorkers() {
      queue.Close();
      for (std::thread& t : workers) t.join();
    }
  } joinWorkers{queue, workers};

  try {
    for (int i = 0; i < kFsWorkers; ++i) {
      workers.emplace_back([&] {
        while (std::optional<std::string> path = queue.Pop()) {
          ScanOneFile(job, *path, limit, opts, req.deep, sink);
        }
      });
    }
  } catch (const std::system_error&) {
    // Fewer workers than planned; with none at all the walk scans each file itself.
  }
  const bool scanInline = workers.empty();

  int rootErr = 0;  // the root could not be examined or listed
  try {
    WalkTree(req.path, [&](const std::string& path, bool isDir, int err) {
      if (err != 0) {
        job.skipped.fetch_add(1);
        if (path == req.path) rootErr = err;
        return WalkStep::kContinue;
      }
      if (job.Stopped()) return WalkStep::kStop;
      if (isDir) {
        const std::string name = BaseName(path);
        if (kSkipDirs.contains(name) || IsHiddenName(name)) return WalkStep::kSkipDir;
        return WalkStep::kContinue;
      }
      if (scanInline) {
        ScanOneFile(job, path, limit, opts, req.deep, sink);
      } else {
        queue.Push(path);
      }
      return WalkStep::kContinue;
    });
  } catch (const std::bad_alloc&) {
    // Out of memory while walking: the walk ends; what is queued is still scanned.
  }
  if (rootErr != 0) return Status::Error(RootError(req.path, WalkErrorText(rootErr)));
  return OkStatus();
}

}  // namespace kestrune
