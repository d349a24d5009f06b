#pragma once
// Runs tests/servers/mongo_server.py, our own MongoDB wire-protocol server, on
// a free loopback port for one test, and stops it again; and runs the MongoDB
// scanner for a test.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "job/job.h"
#include "request/requests.h"
#include "scan/mongo_scan.h"
#include "support/job_findings.h"
#include "support/paths.h"

extern char** environ;

namespace kestrune::testing {

/// One server process. Its stdout lines ("port N", "cmd NAME NS ...",
/// "open N", "close N", "hold getMore NS", "sync") are collected as they come.
class MongoTestServer {
 public:
  struct Config {
    std::string fixture = "{}";  // JSON; see the server's own description
    std::string user;            // empty: no authentication
    std::string password;
    std::string mode = "normal";  // "silent": never answers; "hello-only"
  };

  explicit MongoTestServer(const std::string& fixture) : MongoTestServer(WithFixture(fixture)) {}

  explicit MongoTestServer(const Config& c) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    std::vector<std::string> args = {"python3", SourceDir() + "/tests/servers/mongo_server.py",
                                     "--mode", c.mode};
    if (!c.user.empty()) args.insert(args.end(), {"--user", c.user, "--password", c.password});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    const int rc = posix_spawnp(&pid_, "python3", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    if (rc != 0) {
      pid_ = -1;
      ADD_FAILURE() << "cannot start python3";
      return;
    }
    reader_ = std::thread([this] { ReadLines(); });
    std::string fixture = c.fixture;
    std::replace(fixture.begin(), fixture.end(), '\n', ' ');  // one line; JSON allows it
    Send(fixture);
    const std::string line = WaitFor("port ");
    if (!line.empty()) port_ = std::stoi(line.substr(5));
  }

  ~MongoTestServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
  }

  MongoTestServer(const MongoTestServer&) = delete;
  MongoTestServer& operator=(const MongoTestServer&) = delete;

  int Port() const { return port_; }

  /// A database request for this server: every detector on, 200 rows.
  DbReq Request(const std::string& database) const {
    DbReq r;
    r.engine = "mongodb";
    r.host = "127.0.0.1";
    r.port = port_;
    r.database = database;
    r.rows = 200;
    r.cards = r.pii = true;
    return r;
  }

  void Send(const std::string& line) {
    const std::string data = line + "\n";
    if (write(to_, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
      ADD_FAILURE() << "cannot write to the test server";
    }
  }

  /// Waits for the first line that starts with prefix and returns it; fails
  /// the test and returns "" when none comes within a minute.
  std::string WaitFor(const std::string& prefix) {
    std::unique_lock<std::mutex> lock(mu_);
    std::string found;
    auto seen = [&] {
      for (const auto& l : lines_) {
        if (l.rfind(prefix, 0) == 0) {
          found = l;
          return true;
        }
      }
      return eof_;
    };
    if (!cv_.wait_for(lock, std::chrono::minutes(1), seen) || found.empty()) {
      ADD_FAILURE() << "the test server never printed \"" << prefix << "\"";
    }
    return found;
  }

  /// Every line printed before this call was made, in order.
  std::vector<std::string> Sync() {
    Send("sync");
    WaitFor("sync");
    std::lock_guard<std::mutex> lock(mu_);
    const auto mark = std::find(lines_.begin(), lines_.end(), "sync");
    std::vector<std::string> before(lines_.begin(), mark);
    if (mark != lines_.end()) lines_.erase(mark);
    return before;
  }

  /// The "cmd" lines printed so far that start with prefix.
  std::vector<std::string> Commands(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : Sync()) {
      if (l.rfind("cmd " + prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }

  /// Waits until every connection made to the server has been closed again.
  void ExpectAllClosed() {
    std::unique_lock<std::mutex> lock(mu_);
    auto balanced = [&] {
      int open = 0;
      for (const auto& l : lines_) {
        if (l.rfind("open ", 0) == 0) ++open;
        if (l.rfind("close ", 0) == 0) --open;
      }
      return open == 0;
    };
    EXPECT_TRUE(cv_.wait_for(lock, std::chrono::minutes(1), balanced))
        << "a connection to the test server stayed open";
  }

 private:
  static Config WithFixture(const std::string& fixture) {
    Config c;
    c.fixture = fixture;
    return c;
  }

  void ReadLines() {
    std::string pending;
    char buf[4096];
    for (;;) {
      const ssize_t n = read(from_, buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, n);
      std::size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        std::lock_guard<std::mutex> lock(mu_);
        lines_.push_back(pending.substr(0, nl));
        pending.erase(0, nl + 1);
        cv_.notify_all();
      }
    }
    std::lock_guard<std::mutex> lock(mu_);
    eof_ = true;
    cv_.notify_all();
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  int port_ = 0;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  bool eof_ = false;
};

/// A new running job for a database scan.
inline std::shared_ptr<Job> NewMongoJob() { return std::make_shared<Job>("db", "mongodb://test/"); }

/// Runs the MongoDB scanner for req on job; its error text, or none when it
/// ended without one.
inline std::optional<std::string> MongoScanError(
    const std::shared_ptr<Job>& job, const DbReq& req,
    std::chrono::milliseconds readLimit = kMongoReadLimit) {
  const Status st = ScanMongo(*job, req, readLimit);
  if (st.Ok()) return std::nullopt;
  return st.Message();
}

}  // namespace kestrune::testing
