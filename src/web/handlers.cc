// The page route and the three endpoints that read or signal the current job.
#include "web/handlers.h"

#include <map>

#include "util/json_writer.h"
#include "web/finding_json.h"
#include "web/ui.h"

namespace kestrune {
namespace {

void writeCounts(JsonWriter& w, const std::map<std::string, int64_t>& counts) {
  w.beginObject();
  for (const auto& [type, n] : counts) w.key(type).integer(n);  // ascending byte order
  w.endObject();
}

}  // namespace

Reply handlePage(std::string_view path) {
  Reply r;
  if (path == "/") {
    r.contentType = "text/html; charset=utf-8";
    r.body = std::string(kUiHtml);
    return r;
  }
  r.status = 404;
  r.contentType = "text/plain; charset=utf-8";
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.body = "404 page not found\n";
  return r;
}

Reply handleProgress(JobRegistry& jobs) {
  Reply r;
  r.contentType = kJsonType;
  const std::shared_ptr<Job> job = jobs.current();
  if (!job) {
    r.body = JsonWriter()
                 .beginObject()
                 .key("done")
                 .boolean(false)
                 .key("running")
                 .boolean(false)
                 .endObject()
                 .done();
    return r;
  }
  // A snapshot under the job's lock; the reply is written after it is released.
  struct Snapshot {
    bool running, done, truncated;
    int64_t scanned, skipped, findings;
    std::map<std::string, int64_t> counts;
    std::string err;
  };
  const Snapshot s = job->withLock([&](const Job::Fields& f) {
    return Snapshot{f.Running,
                    f.Done,
                    f.Truncated,
                    job->Scanned.load(),
                    job->Skipped.load(),
                    static_cast<int64_t>(f.Findings.size()),
                    f.Counts,
                    f.Err};
  });
  JsonWriter w;
  w.beginObject().key("counts");
  writeCounts(w, s.counts);
  w.key("done").boolean(s.done);
  w.key("error").string(s.err);
  w.key("findings").integer(s.findings);
  w.key("kind").string(job->Kind);
  w.key("running").boolean(s.running);
  w.key("scanned").integer(s.scanned);
  w.key("skipped").integer(s.skipped);
  w.key("target").string(job->Target);
  w.key("truncated").boolean(s.truncated);
  r.body = w.endObject().done();
  return r;
}

Reply handleResults(JobRegistry& jobs) {
  Reply r;
  r.contentType = kJsonType;
  const std::shared_ptr<Job> job = jobs.current();
  if (!job) {
    r.body = JsonWriter().beginObject().key("findings").beginArray().endArray().endObject().done();
    return r;
  }
  // Written whole under the job's lock, so no finding is appended halfway.
  r.body = job->withLock([&](const Job::Fields& f) {
    JsonWriter w;
    w.beginObject().key("counts");
    writeCounts(w, f.Counts);
    w.key("error").string(f.Err);
    w.key("findings");
    if (f.Findings.empty()) {
      w.null();
    } else {
      w.beginArray();
      for (const Finding& finding : f.Findings) {
        w.encoded([&](std::string& out) { AppendFindingJson(out, finding); });
      }
      w.endArray();
    }
    w.key("kind").string(job->Kind);
    w.key("scanned").integer(job->Scanned.load());
    w.key("skipped").integer(job->Skipped.load());
    w.key("target").string(job->Target);
    w.key("truncated").boolean(f.Truncated);
    return w.endObject().done();
  });
  return r;
}

Reply handleStop(JobRegistry& jobs) {
  if (const std::shared_ptr<Job> job = jobs.current()) job->requestStop();
  Reply r;
  r.body = JsonWriter().beginObject().key("ok").boolean(true).endObject().done();
  return r;
}

}  // namespace kestrune
