// The database and remote scan endpoints.
#include "scan/db_scan.h"
#include "scan/ssh_scan.h"
#include "web/handlers.h"

namespace kestrune {

Reply handleScanDB(JobRegistry& jobs, std::string_view body) {
  DBReq req;
  if (!DecodeDBReq(body, &req) || req.Host.empty() || req.Engine.empty()) {
    return jsonErr(400, "engine and host required");
  }
  if (req.Engine != "mongodb" && req.Database.empty()) {
    return jsonErr(400, "database name required");
  }
  DefaultSwitches(req.Cards, req.PII);
  std::string target = req.Engine + "://" + req.Host + "/" + req.Database;
  return StartScan(jobs, "db", std::move(target),
                   [req](std::shared_ptr<Job> job) { scanDB(std::move(job), req); });
}

Reply handleScanSSH(JobRegistry& jobs, std::string_view body) {
  SSHReq req;
  if (!DecodeSSHReq(body, &req) || req.Host.empty() || req.User.empty()) {
    return jsonErr(400, "host and user required");
  }
  DefaultSwitches(req.Cards, req.PII);
  std::string target = req.User + "@" + req.Host + ":" + req.Path;
  return StartScan(jobs, "ssh", std::move(target),
                   [req](std::shared_ptr<Job> job) { scanSSH(std::move(job), req); });
}

}  // namespace kestrune
