#pragma once
// What the SQL scanner tests share: requests for the test servers and running
// a scan on a fresh job.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clients/sql/sql_client.h"
#include "job/job.h"
#include "request/requests.h"
#include "scan/sql_scan.h"
#include "support/job_findings.h"
#include "support/sql_servers.h"

namespace kestrune::testing {

/// A request of the engine for the server of s: its host, port, user,
/// password and database, and nothing else set.
inline DbReq ReqFor(const std::string& engine, const ConnSettings& s) {
  DbReq r;
  r.engine = engine;
  r.host = s.host;
  r.port = s.port;
  r.user = s.user;
  r.password = s.password;
  r.database = s.database;
  return r;
}

/// A request for one of the servers started by up.sh (see SqlSettingsFromEnv).
inline DbReq ReqFromEnv(const std::string& engine, const std::string& prefix) {
  return ReqFor(engine, SqlSettingsFromEnv(prefix));
}

/// A request for the fixture database of a TDS test server.
inline DbReq TdsReq(const TdsServer& server) { return ReqFor("sqlserver", server.Settings()); }

/// Findings grouped by their source, each group in the order found.
inline std::map<std::string, std::vector<Seen>> BySource(const std::vector<Seen>& all) {
  std::map<std::string, std::vector<Seen>> m;
  for (const Seen& s : all) m[s.source].push_back(s);
  return m;
}

/// What one SQL scan left in its job, and how long it took.
struct SqlOutcome {
  std::optional<std::string> err;  ///< none when the scan ended without one
  int64_t scanned = 0;
  int64_t skipped = 0;
  std::vector<Seen> findings;
  double seconds = 0;
};

/// Runs the SQL scanner for req on a fresh job. onFinding, when given, sees
/// each finding before the job records it.
inline SqlOutcome RunSqlScan(const DbReq& req,
                             std::function<void(Job&, const Finding&)> onFinding = nullptr) {
  InitSqlClients();
  auto job = std::make_shared<Job>("db", req.engine + "://" + req.host + "/" + req.database);
  FindingSink sink = SinkFor(*job);
  if (onFinding) {
    sink = [job, onFinding](Finding f) {
      onFinding(*job, f);
      job->Emit(std::move(f));
    };
  }
  const auto t0 = std::chrono::steady_clock::now();
  SqlOutcome out;
  if (const Status st = ScanSqlInto(*job, req, sink); !st.Ok()) out.err = st.Message();
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  out.scanned = job->scanned.load();
  out.skipped = job->skipped.load();
  out.findings = FindingsOf(*job);
  return out;
}

/// Whether text holds needle; for checks that a password never shows.
inline bool Holds(const std::optional<std::string>& text, const std::string& needle) {
  return text && text->find(needle) != std::string::npos;
}

}  // namespace kestrune::testing
