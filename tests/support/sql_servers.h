#pragma once
// The SQL servers the tests talk to: PostgreSQL and MariaDB started by
// tests/servers/up.sh (their settings in the environment), and the project's
// TDS test server, which a test starts for itself. Needs nothing above the
// client libraries' layer.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "clients/sql/sql_client.h"
#include "support/paths.h"

extern char** environ;

namespace kestrune::testing {

/// The settings of a server started by up.sh, from its exports (prefix
/// "KS_PG", "KS_MY"): host, port, user, password and database.
inline ConnSettings SqlSettingsFromEnv(const std::string& prefix) {
  ConnSettings s;
  s.host = RequiredEnv((prefix + "_HOST").c_str());
  s.port = std::atoll(RequiredEnv((prefix + "_PORT").c_str()).c_str());
  s.user = RequiredEnv((prefix + "_USER").c_str());
  s.password = RequiredEnv((prefix + "_PASSWORD").c_str());
  s.database = RequiredEnv((prefix + "_DB").c_str());
  return s;
}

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

  /// The settings for its fixture database "ksdata" as the scan account.
  ConnSettings Settings() const {
    ConnSettings s;
    s.host = "127.0.0.1";
    s.port = port_;
    s.user = "ks_scan";
    s.password = "p@ss w:rd/1";
    s.database = "ksdata";
    return s;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

/// The server of one engine ("postgres", "mysql" or "sqlserver") for one
/// test: the one up.sh started, or for "sqlserver" a TDS test server of its
/// own, stopped by the destructor.
class SqlTestServer {
 public:
  explicit SqlTestServer(const std::string& engine) {
    if (engine == "postgres") {
      prefix_ = "KS_PG";
    } else if (engine == "mysql") {
      prefix_ = "KS_MY";
    } else if (engine == "sqlserver") {
      tds_.emplace();
    } else {
      ADD_FAILURE() << "no test server for the engine \"" << engine << "\"";
    }
  }

  /// The settings for its fixture database as the scan account.
  ConnSettings Settings() const {
    if (tds_) return tds_->Settings();
    return prefix_.empty() ? ConnSettings{} : SqlSettingsFromEnv(prefix_);
  }

  /// A database the scan account may use that holds no tables.
  std::string EmptyDatabase() const {
    if (prefix_.empty()) return "ksempty";
    return RequiredEnv((prefix_ + "_EMPTY_DB").c_str());
  }

 private:
  std::string prefix_;  // of the exports of a server up.sh started
  std::optional<TdsServer> tds_;
};

/// The engine's name as the last part of the name of a test over a table of
/// engines (a parameter with a member "name").
template <class Engine>
std::string EngineName(const ::testing::TestParamInfo<Engine>& param) {
  return param.param.name;
}

}  // namespace kestrune::testing
