/*
 * Records what a scan finds and brings the scan to its end while other threads may read the same
 * job. Findings reach Emit through the sink that SinkFor makes, and RunToEnd turns the scan's
 * result into a Finish. StartJob depends on that Finish: until it clears running, a new job is
 * refused.
 */
#include "job/job.h"

#include <new>

namespace kestrune {

void Job::Emit(Finding f) {
  if (skipTestCards && f.testCard) {
    suppressed.fetch_add(1);
    return;
  }
  std::lock_guard<std::mutex> lock(mu_);
  // The total cap is tested before the per-source cap; a dropped finding
  // touches nothing but truncated.
  if (fields_.findings.size() >= kMaxFindings) {
    fields_.truncated = true;
    return;
  }
  auto it = fields_.perSource.find(f.source);
  if (it != fields_.perSource.end() && it->second >= kMaxPerSource) {
    fields_.truncated = true;
    return;
  }
  if (it == fields_.perSource.end()) {
    it = fields_.perSource.emplace(f.source, 0).first;
  }
  ++it->second;
  ++fields_.counts[f.type];
  // Moved last, because the counters above still read source and type.
  fields_.findings.push_back(std::move(f));
}

void Job::Finish(const Status& status) {
  std::lock_guard<std::mutex> lock(mu_);
  fields_.running = false;
  fields_.done = true;
  if (!status.Ok()) fields_.err = status.Message();
}

bool Job::Running() const {
  std::lock_guard<std::mutex> lock(mu_);
  return fields_.running;
}

FindingSink SinkFor(Job& job) {
  return [&job](Finding f) { job.Emit(std::move(f)); };
}

void RunToEnd(Job& job, const ScanFunction& scan) {
  Status status;
  try {
    status = scan(job);
  } catch (const std::bad_alloc&) {
    status = Status::Error("out of memory");
  }
  job.Finish(status);
}

std::pair<std::shared_ptr<Job>, bool> JobRegistry::StartJob(std::string kind, std::string target,
                                                            bool skipTestCards) {
  std::lock_guard<std::mutex> lock(jobsMu_);
  // The lock order is jobsMu_, then the job's own lock inside Running. Code holding a job's lock
  // must not call the registry, or two threads could deadlock.
  if (currentJob_ && currentJob_->Running()) return {nullptr, false};
  currentJob_ = std::make_shared<Job>(std::move(kind), std::move(target), skipTestCards);
  return {currentJob_, true};
}

std::shared_ptr<Job> JobRegistry::Current() const {
  std::lock_guard<std::mutex> lock(jobsMu_);
  return currentJob_;
}

}  // namespace kestrune
