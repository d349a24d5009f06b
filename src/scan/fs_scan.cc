#include "scan/fs_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "detect/scanner.h"
#include "scan/fs_walk.h"
#include "scan/path_queue.h"
#include "util/path_clean.h"

namespace kestrune {

const std::set<std::string, std::less<>> skipDirs = {
    ".git", "node_modules", ".svn", "__pycache__", "proc", "sys", "dev", ".Trash",
};

namespace {

constexpr std::size_t kBinaryProbe = 512;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads the whole regular file at path into *out. False when it cannot be
// opened or read, is not a regular file (it may have been swapped since it was
// examined), or turns out longer than limit bytes.
bool readWholeFile(const std::string& path, int64_t limit, std::string* out) {
  // O_NONBLOCK: opening a FIFO must never wait for a writer.
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return false;
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const uint64_t cap = static_cast<uint64_t>(limit);
  // One byte more than expected, so that the end of the file is seen at once.
  uint64_t size =
      std::min<uint64_t>(static_cast<uint64_t>(std::max<off_t>(st.st_size, 0)), cap) + 1;
  std::string data(size, '\0');
  uint64_t len = 0;
  for (;;) {
    if (len == data.size()) {
      if (len > cap) return false;
      data.resize(std::min<uint64_t>(data.size() * 2, cap + 1));
    }
    const ssize_t n = read(fd.get(), data.data() + len, data.size() - len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    len += static_cast<uint64_t>(n);
  }
  if (len > cap) return false;
  data.resize(len);
  *out = std::move(data);
  return true;
}

bool isHiddenName(std::string_view name) {
  return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

}  // namespace

int64_t SizeLimitBytes(int64_t maxMB) {
  const int64_t mb = maxMB > 0 ? maxMB : kDefaultMaxMB;
  if (mb > (std::numeric_limits<int64_t>::max() >> 20)) return std::numeric_limits<int64_t>::max();
  return mb << 20;
}

void scanOneFile(const std::shared_ptr<Job>& job, const std::string& path, int64_t limit,
                 Options opts) {
  try {
    struct stat st;
    if (path.find('\0') != std::string::npos || stat(path.c_str(), &st) != 0 ||
        st.st_size > limit || st.st_size == 0) {
      job->Skipped.fetch_add(1);
      return;
    }
    std::string content;
    if (!readWholeFile(path, limit, &content) ||
        std::memchr(content.data(), 0, std::min(content.size(), kBinaryProbe)) != nullptr) {
      job->Skipped.fetch_add(1);
      return;
    }
    ScanText(content, path, opts, SinkFor(job));
  } catch (...) {
    // Out of memory for this file: pass it over, keep the scan going.
    job->Skipped.fetch_add(1);
    return;
  }
  job->Scanned.fetch_add(1);
}

void scanFS(std::shared_ptr<Job> job, std::string root, int64_t maxMB, Options opts) {
  // Declared first, so it runs last: after the workers were joined.
  struct FinishLast {
    Job& job;
    ~FinishLast() { job.finish(); }
  } finishLast{*job};

  PathQueue queue(kFSQueueCapacity);
  const int64_t limit = SizeLimitBytes(maxMB);
  std::vector<std::thread> workers;
  // Closes the queue and waits for every worker, on every way out.
  struct JoinWorkers {
    PathQueue& queue;
    std::vector<std::thread>& workers;
    ~JoinWorkers() {
      queue.close();
      for (std::thread& t : workers) t.join();
    }
  } joinWorkers{queue, workers};

  try {
    for (int i = 0; i < kFSWorkers; ++i) {
      workers.emplace_back([&queue, &job, limit, opts] {
        while (std::optional<std::string> path = queue.pop()) {
          scanOneFile(job, *path, limit, opts);
        }
      });
    }
  } catch (const std::system_error&) {
    // Fewer workers than planned; with none at all the walk scans each file itself.
  }
  const bool scanInline = workers.empty();

  try {
    WalkTree(root, [&](const std::string& path, bool isDir, int err) {
      if (err != 0) {
        job->Skipped.fetch_add(1);
        return WalkStep::kContinue;
      }
      if (job->stopped()) return WalkStep::kStop;
      if (isDir) {
        const std::string name = BaseName(path);
        if (skipDirs.contains(name) || isHiddenName(name)) return WalkStep::kSkipDir;
        return WalkStep::kContinue;
      }
      if (scanInline) {
        scanOneFile(job, path, limit, opts);
      } else {
        queue.push(path);
      }
      return WalkStep::kContinue;
    });
  } catch (...) {
    // Out of memory while walking: the walk ends; what is queued is still scanned.
  }
}

}  // namespace kestrune
