#pragma once
// The scan job: one in-memory record per scan, its registry, and the caps that
// bound what it records.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "detect/finding.h"
#include "util/status.h"

namespace kestrune {

inline constexpr std::size_t kMaxFindings = 20000;
inline constexpr int64_t kMaxPerSource = 300;

/// One scan. Shared (std::shared_ptr) by the registry, the thread that runs the
/// scan, its finding sink and any request reading it. Thread-safe.
class Job {
 public:
  /// The fields guarded by the job's lock.
  struct Fields {
    bool Running = true;
    std::vector<Finding> Findings;
    std::map<std::string, int64_t> Counts;  // ascending byte order of the type
    bool Truncated = false;
    std::string Err;
    bool Done = false;
    std::unordered_map<std::string, int64_t> perSource;
  };

  Job(std::string kind, std::string target) : Kind(std::move(kind)), Target(std::move(target)) {}
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  const std::string Kind;    ///< "fs", "db" or "ssh"
  const std::string Target;  ///< what is being scanned
  std::atomic<int64_t> Scanned{0};
  std::atomic<int64_t> Skipped{0};

  /// Records one finding unless a cap drops it (then only Truncated shows it).
  void emit(Finding f);
  /// Marks the job done, keeping the error text of a failed status. A scan
  /// ends with exactly one finish, made by RunToEnd.
  void finish(const Status& status = OkStatus());
  /// Whether a stop has been asked for.
  bool stopped() const { return stop_.load(); }
  /// Asks the scan to stop; never cleared.
  void requestStop() { stop_.store(true); }

  /// Runs f with the job's lock held, giving it the guarded fields.
  template <class F>
  decltype(auto) withLock(F&& f) const {
    std::lock_guard<std::mutex> lock(mu_);
    return f(static_cast<const Fields&>(fields_));
  }

 private:
  friend class JobRegistry;
  bool running() const;

  mutable std::mutex mu_;
  Fields fields_;
  std::atomic<bool> stop_{false};
};

/// A finding sink that passes every finding to the job's emit; the job must
/// outlive it.
FindingSink SinkFor(Job& job);

/// A source scanner bound to its request. It scans into the job and returns
/// the error that ends the scan, or ok (a stopped scan included); it never
/// finishes the job itself.
using ScanFunction = std::function<Status(Job&)>;

/// Runs scan for the job on the calling thread and then finishes the job with
/// the scan's status: the one place where a scan ends. An allocation failure
/// that escapes the scan ends the job with the error "out of memory".
void RunToEnd(Job& job, const ScanFunction& scan);

/// Holds the latest job (currentJob, guarded by jobsMu). Thread-safe.
class JobRegistry {
 public:
  /// Registers a new job unless the current one still runs; returns the new
  /// job and true, or no job and false.
  std::pair<std::shared_ptr<Job>, bool> startJob(std::string kind, std::string target);
  /// The latest job, or null before the first accepted scan.
  std::shared_ptr<Job> current() const;

 private:
  mutable std::mutex jobsMu;
  std::shared_ptr<Job> currentJob;
};

}  // namespace kestrune
