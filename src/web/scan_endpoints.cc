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
  if (!DecodeFsReq(body, &req) || req.Path.empty()) return jsonErr(400, "path required");
  std::string target = req.Path;
  return StartScan(jobs, "fs", std::move(target),
                   [req](Job& job) { return ScanFs(job, req); });
}

Reply HandleScanDb(JobRegistry& jobs, std::string_view body) {
  DbReq req;
  if (!DecodeDbReq(body, &req) || req.Host.empty() || req.Engine.empty()) {
    return jsonErr(400, "engine and host required");
  }
  if (EngineNamed(req.Engine) != DbEngine::kMongoDb && req.Database.empty()) {
    return jsonErr(400, "database name required");
  }
  std::string target = req.Engine + "://" + req.Host + "/" + req.Database;
  return StartScan(jobs, "db", std::move(target),
                   [req](Job& job) { return ScanDb(job, req); });
}

Reply HandleScanSsh(JobRegistry& jobs, std::string_view body) {
  SshReq req;
  if (!DecodeSshReq(body, &req) || req.Host.empty() || req.User.empty()) {
    return jsonErr(400, "host and user required");
  }
  std::string target = req.User + "@" + req.Host + ":" + req.Path;
  return StartScan(jobs, "ssh", std::move(target),
                   [req](Job& job) { return ScanSsh(job, req); });
}

}  // namespace kestrune
