#include "web/api.h"

#include <system_error>
#include <thread>

#include "web/json.h"
#include "web/json_decode.h"

namespace kestrune {

Reply jsonErr(int status, std::string_view message) {
  Reply r;
  r.status = status;
  r.contentType = kJsonType;
  r.body = JsonWriter().beginObject().key("error").string(message).endObject().done();
  return r;
}

bool DecodeFSReq(std::string_view body, FSReq* out) {
  FSReq r;
  if (!DecodeJsonRecord(
          body, {{"path", &r.Path}, {"maxMB", &r.MaxMB}, {"cards", &r.Cards}, {"pii", &r.PII}})) {
    return false;
  }
  *out = std::move(r);
  return true;
}

bool DecodeDBReq(std::string_view body, DBReq* out) {
  DBReq r;
  if (!DecodeJsonRecord(body, {{"engine", &r.Engine},
                               {"host", &r.Host},
                               {"port", &r.Port},
                               {"user", &r.User},
                               {"password", &r.Password},
                               {"database", &r.Database},
                               {"rows", &r.Rows},
                               {"cards", &r.Cards},
                               {"pii", &r.PII}})) {
    return false;
  }
  *out = std::move(r);
  return true;
}

bool DecodeSSHReq(std::string_view body, SSHReq* out) {
  SSHReq r;
  if (!DecodeJsonRecord(body, {{"host", &r.Host},
                               {"port", &r.Port},
                               {"user", &r.User},
                               {"password", &r.Password},
                               {"path", &r.Path},
                               {"maxMB", &r.MaxMB},
                               {"cards", &r.Cards},
                               {"pii", &r.PII}})) {
    return false;
  }
  *out = std::move(r);
  return true;
}

Reply StartScan(JobRegistry& jobs, std::string kind, std::string target,
                std::function<void(std::shared_ptr<Job>)> run) {
  auto [job, ok] = jobs.startJob(std::move(kind), std::move(target));
  if (!ok) return jsonErr(409, "a scan is already running");
  try {
    // The job is captured by copy under a name of its own: a structured binding
    // cannot be captured by every compiler the project builds with.
    std::thread([run = std::move(run), scanJob = job]() mutable {
      run(std::move(scanJob));
    }).detach();
  } catch (const std::system_error& e) {
    // No thread, no scan: end the job so that it does not block every later one.
    job->finish(std::string("cannot start scan: ") + e.what());
    return jsonErr(500, "cannot start scan");
  }
  Reply r;
  r.body = JsonWriter().beginObject().key("started").boolean(true).endObject().done();
  return r;
}

}  // namespace kestrune
