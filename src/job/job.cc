#include "job/job.h"

#include <new>

namespace kestrune {

void Job::emit(Finding f) {
  std::lock_guard<std::mutex> lock(mu_);
  // The total cap is tested before the per-source cap; a dropped finding
  // touches nothing but Truncated.
  if (fields_.Findings.size() >= kMaxFindings) {
    fields_.Truncated = true;
    return;
  }
  auto it = fields_.perSource.find(f.Source);
  if (it != fields_.perSource.end() && it->second >= kMaxPerSource) {
    fields_.Truncated = true;
    return;
  }
  if (it == fields_.perSource.end()) {
    it = fields_.perSource.emplace(f.Source, 0).first;
  }
  ++it->second;
  ++fields_.Counts[f.Type];
  fields_.Findings.push_back(std::move(f));
}

void Job::finish(const Status& status) {
  std::lock_guard<std::mutex> lock(mu_);
  fields_.Running = false;
  fields_.Done = true;
  if (!status.ok()) fields_.Err = status.message();
}

bool Job::running() const {
  std::lock_guard<std::mutex> lock(mu_);
  return fields_.Running;
}

FindingSink SinkFor(Job& job) {
  return [&job](Finding f) { job.emit(std::move(f)); };
}

void RunToEnd(Job& job, const ScanFunction& scan) {
  Status status;
  try {
    status = scan(job);
  } catch (const std::bad_alloc&) {
    status = Status::Error("out of memory");
  }
  job.finish(status);
}

std::pair<std::shared_ptr<Job>, bool> JobRegistry::startJob(std::string kind,
                                                            std::string target) {
  std::lock_guard<std::mutex> lock(jobsMu);
  if (currentJob && currentJob->running()) return {nullptr, false};
  currentJob = std::make_shared<Job>(std::move(kind), std::move(target));
  return {currentJob, true};
}

std::shared_ptr<Job> JobRegistry::current() const {
  std::lock_guard<std::mutex> lock(jobsMu);
  return currentJob;
}

}  // namespace kestrune
