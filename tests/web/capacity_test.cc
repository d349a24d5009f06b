// The server under a crowd of idle and slow clients, its time-outs and its
// connection cap: no connection, however slow or idle, holds up another.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/connection_load.h"
#include "support/http_client.h"
#include "support/proc_stats.h"
#include "support/scanner_process.h"
#include "support/temp_dir.h"
#include "web/server.h"

namespace kestrune {
namespace {

using nlohmann::json;
using testing::HttpGet;
using testing::HttpReply;
using testing::ScannerProcess;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each fresh request must be answered this soon. Far above the target of a
// tenth of a second (the benchmark prints the real figures), far below the
// five seconds and more a crowd of held connections used to cost.
constexpr double kAnswerWithin = 2.0;

TEST(CapacityTest, FreshRequestsAreAnsweredWhileACrowdHoldsConnections) {
  ASSERT_GT(testing::RaiseOwnDescriptorLimit(), 2600u) << "too few descriptors for the crowd";
  ScannerProcess app;
  ASSERT_TRUE(app.Ok()) << app.Error();
  TempDir t;
  for (int i = 0; i < 20; ++i) t.Write("f" + std::to_string(i) + ".txt", "mail a@b.io\n");
  const int64_t beforeKiB = testing::ProcStatusKiB(app.Pid(), "VmRSS");

  testing::ConnectionLoad crowd(app.Port(), {});
  ASSERT_TRUE(crowd.Ok()) << crowd.Error();
  ASSERT_TRUE(app.StartScan("/api/scan/fs", json({{"path", t.Path()}}).dump()));
  const char* const targets[] = {"/api/progress", "/api/results", "/"};
  double slowest = 0;
  for (int i = 0; i < 100; ++i) {
    const Clock::time_point start = Clock::now();
    const HttpReply r = HttpGet(app.Port(), targets[i % 3]);
    const double took = SecondsSince(start);
    slowest = std::max(slowest, took);
    ASSERT_EQ(r.status, 200) << targets[i % 3] << ": " << r.body.substr(0, 200);
    ASSERT_LT(took, kAnswerWithin) << targets[i % 3] << ", request " << i;
  }
  const int64_t afterKiB = testing::ProcStatusKiB(app.Pid(), "VmRSS");
  std::printf("slowest of 100 fresh requests: %.3f s; resident size grew by %lld KiB\n", slowest,
              static_cast<long long>(afterKiB - beforeKiB));
  if (!testing::kSanitizedBuild) {
    EXPECT_LT(afterKiB - beforeKiB, 64 << 10);
  }

  // The scan started meanwhile ran normally.
  const json done = json::parse(app.WaitDone());
  EXPECT_EQ(done["error"], "");
  EXPECT_EQ(done["scanned"], 20);
  EXPECT_EQ(done["findings"], 20);
}

// A server in this process, with limits small enough to watch them act.
class LimitedServer {
 public:
  explicit LimitedServer(ServerLimits limits) : server_(jobs_, limits) {
    const Result<int> port = server_.Bind();
    port_ = port.Ok() ? port.Value() : 0;
    if (port_ > 0) thread_ = std::thread([this] { server_.Serve(); });
  }
  ~LimitedServer() {
    server_.Stop();
    if (thread_.joinable()) thread_.join();
  }
  LimitedServer(const LimitedServer&) = delete;
  LimitedServer& operator=(const LimitedServer&) = delete;
  int Port() const { return port_; }

 private:
  JobRegistry jobs_;
  WebServer server_;
  int port_ = 0;
  std::thread thread_;
};

// Sends head, then (when trickle) one more header byte every 50 ms, and
// returns what came back until the server closed, with the time it took.
std::pair<std::string, double> UntilClosed(int port, const std::string& head, bool trickle) {
  std::string err;
  const int fd = testing::ConnectLoopback(port, 20, &err);
  if (fd < 0) return {err, 0};
  const Clock::time_point start = Clock::now();
  send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  std::string out;
  char buf[4096];
  while (SecondsSince(start) < 20) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) == 0) {
      if (trickle) send(fd, "a", 1, MSG_NOSIGNAL);
      continue;
    }
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return {out, SecondsSince(start)};
}

TEST(ServerLimitsTest, WaitsOnThePeerAreBounded) {
  ServerLimits limits;
  limits.idle = std::chrono::milliseconds(300);
  limits.header = std::chrono::milliseconds(600);
  limits.stall = std::chrono::milliseconds(400);
  LimitedServer server(limits);
  ASSERT_GT(server.Port(), 0);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n";
  const std::string badRequest =
      "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 24\r\n"
      "Content-Type: application/json\r\n\r\n{\"error\":\"bad request\"}\n";
  struct Case {
    const char* name;
    std::string head;
    bool trickle;
    std::string want;
    double atLeast;
  } cases[] = {
      {"idle connection closes quietly", "", false, "", 0.25},
      {"a header still arriving ends at its deadline", "GET /x HTTP/1.1\r\nX-Slow: ", true,
       badRequest, 0.55},
      {"a body that stalls", "POST /x HTTP/1.1\r\n" + host + "Content-Length: 9\r\n\r\nab", false,
       badRequest, 0.35},
  };
  for (const Case& c : cases) {
    const auto [out, took] = UntilClosed(server.Port(), c.head, c.trickle);
    EXPECT_EQ(out, c.want) << c.name;
    EXPECT_GE(took, c.atLeast) << c.name;
    EXPECT_LT(took, 10) << c.name;
  }
}

TEST(ServerLimitsTest, AtTheCapTheLongestIdleConnectionMakesRoom) {
  ServerLimits limits;
  limits.maxConnections = 8;
  LimitedServer server(limits);
  ASSERT_GT(server.Port(), 0);
  const std::string request =
      "GET /api/progress HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n\r\n";
  std::vector<int> fds;
  const auto openAnswered = [&] {
    std::string err;
    const int fd = testing::ConnectLoopback(server.Port(), 10, &err);
    EXPECT_GE(fd, 0) << err;
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buf[4096];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    EXPECT_GT(n, 0);
    fds.push_back(fd);
  };
  for (int i = 0; i < 8; ++i) openAnswered();
  openAnswered();  // the ninth is served: the first, idle longest, is closed
  const auto closedByServer = [](int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return false;
    char c;
    return recv(fd, &c, 1, 0) == 0;
  };
  EXPECT_TRUE(closedByServer(fds[0]));
  for (std::size_t i = 1; i < fds.size(); ++i) {
    pollfd p{fds[i], POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "connection " << i << " was closed";
  }
  for (const int fd : fds) close(fd);
}

// With no descriptor left, accepting pauses instead of retrying at once, idle
// connections make room, and requests are served again.
TEST(ServerLimitsTest, OutOfDescriptorsTheServerNeitherSpinsNorStops) {
  if (testing::kSanitizedBuild) {
    // The sanitizers' runtime opens descriptors of its own to check memory;
    // with none left it reports valid objects as invalid.
    GTEST_SKIP() << "needs descriptors the sanitizer runtime would take";
  }
  ScannerProcess app;
  ASSERT_TRUE(app.Ok()) << app.Error();
  const int open = testing::SettledFdCount(app.Pid());
  const std::string limit = std::to_string(open + 4);
  const std::string command =
      "prlimit --pid " + std::to_string(app.Pid()) + " --nofile=" + limit + ":" + limit + " 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "prlimit cannot lower the limit here";

  std::vector<int> fds;
  for (int i = 0; i < 30; ++i) {
    std::string err;
    const int fd = testing::ConnectLoopback(app.Port(), 10, &err);
    ASSERT_GE(fd, 0) << err;
    fds.push_back(fd);
  }
  const double cpuBefore = testing::ProcessCpuSeconds(app.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double used = testing::ProcessCpuSeconds(app.Pid()) - cpuBefore;
  EXPECT_LT(used, 0.5) << "the server spun on accept";
  for (const int fd : fds) close(fd);

  const Clock::time_point start = Clock::now();
  HttpReply r;
  while (SecondsSince(start) < 20 && r.status != 200) r = HttpGet(app.Port(), "/api/progress");
  EXPECT_EQ(r.status, 200) << r.body;
}

}  // namespace
}  // namespace kestrune
