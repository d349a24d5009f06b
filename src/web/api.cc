#include "web/api.h"

#include <system_error>
#include <thread>

#include "util/json_writer.h"

namespace kestrune {

Reply JsonErr(int status, std::string_view message) {
  Reply r;
  r.status = status;
  r.contentType = kJsonType;
  r.body = JsonWriter().BeginObject().Key("error").String(message).EndObject().Done();
  return r;
}

Reply StartScan(JobRegistry& jobs, std::string kind, std::string target, bool skipTestCards,
                ScanFunction scan) {
  auto [job, ok] = jobs.StartJob(std::move(kind), std::move(target), skipTestCards);
  if (!ok) return JsonErr(409, "a scan is already running");
  try {
    // The job is captured by copy under a name of its own: a structured binding
    // cannot be captured by every compiler the project builds with.
    std::thread([scan = std::move(scan), scanJob = job] { RunToEnd(*scanJob, scan); }).detach();
  } catch (const std::system_error& e) {
    // No thread, no scan: end the job so that it does not block every later one.
    const Status failed = Status::Error(std::string("cannot start scan: ") + e.what());
    RunToEnd(*job, [&](Job&) { return failed; });
    return JsonErr(500, "cannot start scan");
  }
  Reply r;
  r.body = JsonWriter().BeginObject().Key("started").Boolean(true).EndObject().Done();
  return r;
}

}  // namespace kestrune
