// The three scan endpoints: each decodes and checks its request, then starts
// its scanner on a job of its own.
#include "request/request_json.h"
#include "scan/db_scan.h"
#include "scan/fs_scan.h"
#include "scan/ssh_scan.h"
#include "web/handlers.h"

namespace kestrune {

Reply handleScanFS(JobRegistry& jobs, std::string_view body) {
  FSReq req;
  if (!DecodeFSReq(body, &req) || req.Path.empty()) return jsonErr(400, "path required");
  std::string target = req.Path;
  return StartScan(jobs, "fs", std::move(target),
                   [req](Job& job) { return ScanFs(job, req); });
}

Reply handleScanDB(JobRegistry& jobs, std::string_view body) {
  DBReq req;
  if (!DecodeDBReq(body, &req) || req.Host.empty() || req.Engine.empty()) {
    return jsonErr(400, "engine and host required");
  }
  if (EngineNamed(req.Engine) != DbEngine::kMongoDb && req.Database.empty()) {
    return jsonErr(400, "database name required");
  }
  std::string target = req.Engine + "://" + req.Host + "/" + req.Database;
  return StartScan(jobs, "db", std::move(target),
                   [req](Job& job) { return ScanDb(job, req); });
}

Reply handleScanSSH(JobRegistry& jobs, std::string_view body) {
  SSHReq req;
  if (!DecodeSSHReq(body, &req) || req.Host.empty() || req.User.empty()) {
    return jsonErr(400, "host and user required");
  }
  std::string target = req.User + "@" + req.Host + ":" + req.Path;
  return StartScan(jobs, "ssh", std::move(target),
                   [req](Job& job) { return ScanSsh(job, req); });
}

}  // namespace kestrune
