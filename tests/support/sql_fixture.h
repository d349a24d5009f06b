#pragma once
// What the database scanner tests share: running a scan on a fresh job,
// reading a request's settings from the test servers' environment, and
// loopback ports that refuse or never answer.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "clients/sql/sql_client.h"
#include "job/job.h"
#include "request/requests.h"
#include "scan/sql_scan.h"
#include "support/paths.h"

namespace kestrune::testing {

/// One finding as the tests compare it.
struct Seen {
  std::string source;
  std::string location;
  std::string type;
  std::string masked;

  bool operator==(const Seen&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{" << s.source << " | " << s.location << " | " << s.type << " | " << s.masked
            << "}";
}

/// Six mask bullets, as the masks write them.
inline const std::string kBullet6 = "\u2022\u2022\u2022\u2022\u2022\u2022";

/// Findings grouped by their source, each group in the order found.
inline std::map<std::string, std::vector<Seen>> BySource(const std::vector<Seen>& all) {
  std::map<std::string, std::vector<Seen>> m;
  for (const Seen& s : all) m[s.source].push_back(s);
  return m;
}

/// What one scan left in its job.
struct Outcome {
  std::optional<std::string> err;
  int64_t scanned = 0;
  int64_t skipped = 0;
  std::vector<Seen> findings;
  double seconds = 0;
};

inline std::vector<Seen> FindingsOf(const Job& job) {
  return job.WithLock([](const Job::Fields& f) {
    std::vector<Seen> out;
    for (const Finding& x : f.findings) out.push_back({x.source, x.location, x.type, x.masked});
    return out;
  });
}

/// Runs the SQL scanner for req on a fresh job. onFinding, when given, sees
/// each finding before the job records it.
inline Outcome RunScan(const DbReq& req,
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
  Outcome out;
  if (const Status st = ScanSqlInto(*job, req, sink); !st.Ok()) out.err = st.Message();
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  out.scanned = job->scanned.load();
  out.skipped = job->skipped.load();
  out.findings = FindingsOf(*job);
  return out;
}

/// A request for one of the test servers, from its exports (prefix "KS_PG",
/// "KS_MY"): host, port, user, password and database.
inline DbReq ReqFromEnv(const std::string& engine, const std::string& prefix) {
  DbReq r;
  r.engine = engine;
  r.host = RequiredEnv((prefix + "_HOST").c_str());
  r.port = std::atoll(RequiredEnv((prefix + "_PORT").c_str()).c_str());
  r.user = RequiredEnv((prefix + "_USER").c_str());
  r.password = RequiredEnv((prefix + "_PASSWORD").c_str());
  r.database = RequiredEnv((prefix + "_DB").c_str());
  return r;
}

/// A TCP socket bound to a free loopback port; listening when asked. A
/// listener that never accepts completes connections (the kernel queues
/// them) and then never sends a byte. Closed by its destructor.
class LoopbackSocket {
 public:
  explicit LoopbackSocket(bool listen) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0 ||
        (listen && ::listen(fd_, 16) != 0)) {
      ADD_FAILURE() << "cannot set up a loopback socket";
    }
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackSocket() {
    if (fd_ >= 0) close(fd_);
  }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;
  int Port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

/// The project's TDS test server (tests/servers/tds_server.py), started on a
/// loopback port (0: a free one) and stopped by the destructor.
class TdsServer {
 public:
  explicit TdsServer(int port = 0) {
    int out[2];
    if (pipe(out) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    const std::string script = SourceDir() + "/tests/servers/tds_server.py";
    const std::string portArg = std::to_string(port);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, out[1]);
    char* argv[] = {const_cast<char*>("python3"), const_cast<char*>(script.c_str()),
                    const_cast<char*>("--port"), const_cast<char*>(portArg.c_str()), nullptr};
    if (posix_spawnp(&pid_, "python3", &fa, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    std::string line;
    char c;
    while (pid_ > 0 && read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) ADD_FAILURE() << "the TDS test server did not start (port " << port << ")";
  }
  ~TdsServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  TdsServer(const TdsServer&) = delete;
  TdsServer& operator=(const TdsServer&) = delete;

  /// The port it listens on; 0 when it did not start.
  int Port() const { return port_; }

  /// A request for its fixture database "ksdata" as the scan account.
  DbReq Req() const {
    DbReq r;
    r.engine = "sqlserver";
    r.host = "127.0.0.1";
    r.port = port_;
    r.user = "ks_scan";
    r.password = "p@ss w:rd/1";
    r.database = "ksdata";
    return r;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

/// Whether text holds needle; for checks that a password never shows.
inline bool Holds(const std::optional<std::string>& text, const std::string& needle) {
  return text && text->find(needle) != std::string::npos;
}

}  // namespace kestrune::testing
