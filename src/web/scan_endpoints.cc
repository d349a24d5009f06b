// The three scan endpoints: each decodes and checks its request, then starts
// its scanner on a job of its own.
#include "request/request_json.h"
#include "scan/db_scan.h"
#include "scan/fs_scan.h"
#include "scan/ssh_scan.h"
#include "web/handlers.h"

namespace kestrune {

Reply HandleScanFs(JobRegistry& jobs, std::string_view body) {
  FsReq req;
  // Decoding has to run before the path test, since it fills req. A body that fails to decode and
  // an empty path get the same reply.
  if (!DecodeFsReq(body, &req) || req.path.empty()) return JsonErr(400, "path required");
  std::string target = req.path;
  // The scan captures its own copy of req, so it does not depend on this function's locals.
  return StartScan(jobs, "fs", std::move(target), req.skipTestCards,
                   [req](Job& job) { return ScanFs(job, req); });
}

Reply HandleScanDb(JobRegistry& jobs, std::string_view body) {
  DbReq req;
  if (!DecodeDbReq(body, &req) || req.host.empty() || req.engine.empty()) {
    return JsonErr(400, "engine and host required");
  }
  // Only MongoDB may leave the database out; its target then ends in the slash.
  if (EngineNamed(req.engine) != DbEngine::kMongoDb && req.database.empty()) {
    return JsonErr(400, "database name required");
  }
  // Built from engine, host and database alone; no other field of the request goes into the
  // target.
  std::string target = req.engine + "://" + req.host + "/" + req.database;
  return StartScan(jobs, "db", std::move(target), req.skipTestCards,
                   [req](Job& job) { return ScanDb(job, req); });
}

Reply HandleScanSsh(JobRegistry& jobs, std::string_view body) {
  SshReq req;
  if (!DecodeSshReq(body, &req) || req.host.empty() || req.user.empty()) {
    return JsonErr(400, "host and user required");
  }
  // The path is not checked above, so an empty one gives a target such as "user@host:".
  std::string target = req.user + "@" + req.host + ":" + req.path;
  return StartScan(jobs, "ssh", std::move(target), req.skipTestCards,
                   [req](Job& job) { return ScanSsh(job, req); });
}

}  // namespace kestrune
