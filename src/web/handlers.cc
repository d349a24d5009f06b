// The page route and the three endpoints that read or signal the current job.
#include "web/handlers.h"

#include <map>

#include "util/json_writer.h"
#include "web/finding_json.h"
#include "web/ui.h"

namespace kestrune {
namespace {

// Leaves the writer just after the closing brace, so the caller goes straight on with its next
// key. An empty map gives {} rather than null.
void WriteCounts(JsonWriter& w, const std::map<std::string, int64_t>& counts) {
  w.BeginObject();
  for (const auto& [type, n] : counts) w.Key(type).Integer(n);  // ascending byte order
  w.EndObject();
}

}  // namespace

Reply HandlePage(std::string_view path) {
  Reply r;
  // The path arrives decoded and without its query, so "/?x=1" still gets the page, while
  // "/index.html" gets the 404 below.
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

Reply HandleProgress(JobRegistry& jobs) {
  Reply r;
  r.contentType = kJsonType;
  // The shared pointer held here keeps the job alive until the reply is built, whatever the
  // registry does with its own meanwhile.
  const std::shared_ptr<Job> job = jobs.Current();
  if (!job) {
    // Before there is a job the reply has just these two keys; a client must not expect counts,
    // kind or target in it.
    r.body = JsonWriter()
                 .BeginObject()
                 .Key("done")
                 .Boolean(false)
                 .Key("running")
                 .Boolean(false)
                 .EndObject()
                 .Done();
    return r;
  }
  // A snapshot under the job's lock; the reply is written after it is released.
  struct Snapshot {
    bool running, done, truncated;
    int64_t scanned, skipped, suppressed, findings;
    std::map<std::string, int64_t> counts;
    std::string err;
  };
  const Snapshot s = job->WithLock([&](const Job::Fields& f) {
    // The values are matched to Snapshot's members by position. The first three are all bool, so
    // swapping two would compile and report the wrong flag.
    return Snapshot{f.running,
                    f.done,
                    f.truncated,
                    job->scanned.load(),
                    job->skipped.load(),
                    job->suppressed.load(),
                    static_cast<int64_t>(f.findings.size()),
                    f.counts,
                    f.err};
  });
  JsonWriter w;
  // Keys go out in ascending byte order, counts before done before error, because JsonWriter keeps
  // the order it is given. A new key belongs at its sorted place.
  w.BeginObject().Key("counts");
  WriteCounts(w, s.counts);
  w.Key("done").Boolean(s.done);
  w.Key("error").String(s.err);
  // Here findings is a number, the size of the list; in HandleResults the same key holds the
  // findings themselves.
  w.Key("findings").Integer(s.findings);
  w.Key("kind").String(job->kind);
  w.Key("running").Boolean(s.running);
  w.Key("scanned").Integer(s.scanned);
  w.Key("skipped").Integer(s.skipped);
  // Only a job that was asked to skip test card numbers has the key.
  if (job->skipTestCards) w.Key("suppressed").Integer(s.suppressed);
  w.Key("target").String(job->target);
  w.Key("truncated").Boolean(s.truncated);
  r.body = w.EndObject().Done();
  return r;
}

Reply HandleResults(JobRegistry& jobs) {
  Reply r;
  r.contentType = kJsonType;
  const std::shared_ptr<Job> job = jobs.Current();
  if (!job) {
    // With no job findings is an empty array, but a job that has found nothing yet gives null
    // below, so a reader has to accept both.
    r.body = JsonWriter().BeginObject().Key("findings").BeginArray().EndArray().EndObject().Done();
    return r;
  }
  // Written whole under the job's lock, so no finding is appended halfway.
  r.body = job->WithLock([&](const Job::Fields& f) {
    JsonWriter w;
    w.BeginObject().Key("counts");
    WriteCounts(w, f.counts);
    w.Key("error").String(f.err);
    w.Key("findings");
    if (f.findings.empty()) {
      w.Null();
    } else {
      w.BeginArray();
      for (const Finding& finding : f.findings) {
        w.Encoded([&](std::string& out) { AppendFindingJson(out, finding); });
      }
      w.EndArray();
    }
    w.Key("kind").String(job->kind);
    // The counters are loaded from the job itself, not from the fields that WithLock passes in.
    w.Key("scanned").Integer(job->scanned.load());
    w.Key("skipped").Integer(job->skipped.load());
    w.Key("target").String(job->target);
    w.Key("truncated").Boolean(f.truncated);
    return w.EndObject().Done();
  });
  return r;
}

Reply HandleStop(JobRegistry& jobs) {
  // Stopping when there is no job does nothing and is still answered with ok true.
  if (const std::shared_ptr<Job> job = jobs.Current()) job->RequestStop();
  Reply r;
  r.body = JsonWriter().BeginObject().Key("ok").Boolean(true).EndObject().Done();
  return r;
}

}  // namespace kestrune
