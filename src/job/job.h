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
    bool running = true;
    std::vector<Finding> findings;
    std::map<std::string, int64_t> counts;  // ascending byte order of the type
    bool truncated = false;
    std::string err;
    bool done = false;
    std::unordered_map<std::string, int64_t> perSource;
  };

  Job(std::string jobKind, std::string jobTarget, bool skipTestCardNumbers = false)
      : kind(std::move(jobKind)),
        target(std::move(jobTarget)),
        skipTestCards(skipTestCardNumbers) {}
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  const std::string kind;    ///< "fs", "db" or "ssh"
  const std::string target;  ///< what is being scanned
  /// Whether findings of well-known test card numbers (Finding::testCard) are
  /// dropped and counted in suppressed instead of recorded.
  const bool skipTestCards;
  std::atomic<int64_t> scanned{0};
  std::atomic<int64_t> skipped{0};
  std::atomic<int64_t> suppressed{0};  ///< stays 0 unless skipTestCards

  /// Records one finding unless a cap drops it (then only truncated shows it).
  /// With skipTestCards, a finding marked testCard is only counted in
  /// suppressed: it is not recorded and takes no room under either cap.
  void Emit(Finding f);
  /// Marks the job done, keeping the error text of a failed status. A scan
  /// ends with exactly one Finish, made by RunToEnd.
  void Finish(const Status& status = OkStatus());
  /// Whether a stop has been asked for.
  bool Stopped() const { return stop_.load(); }
  /// Asks the scan to stop; never cleared.
  void RequestStop() { stop_.store(true); }

  /// Runs f with the job's lock held, giving it the guarded fields.
  template <class F>
  decltype(auto) WithLock(F&& f) const {
    std::lock_guard<std::mutex> lock(mu_);
    return f(static_cast<const Fields&>(fields_));
  }

 private:
  friend class JobRegistry;
  bool Running() const;

  mutable std::mutex mu_;
  Fields fields_;
  std::atomic<bool> stop_{false};
};

/// A finding sink that passes every finding to the job's Emit; the job must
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

/// Holds the latest job (currentJob_, guarded by jobsMu_). Thread-safe.
class JobRegistry {
 public:
  /// Registers a new job unless the current one still runs; returns the new
  /// job and true, or no job and false. skipTestCards is the job's own.
  std::pair<std::shared_ptr<Job>, bool> StartJob(std::string kind, std::string target,
                                                 bool skipTestCards = false);
  /// The latest job, or null before the first accepted scan.
  std::shared_ptr<Job> Current() const;

 private:
  mutable std::mutex jobsMu_;
  std::shared_ptr<Job> currentJob_;
};

}  // namespace kestrune
