// What the SQL scanner does on one engine only: the MariaDB client's way of
// reaching a server, and what the TDS test server (tests/servers/tds_server.py)
// can send that the other fixture servers cannot. sql_engines_test.cc holds
// what every engine shares.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/sql_scan_fixture.h"

namespace kestrune {
namespace {

using testing::ReqFromEnv;
using testing::RunSqlScan;
using testing::Seen;
using testing::SqlOutcome;
using testing::TdsReq;
using testing::TdsServer;

TEST(MySqlScanTest, LocalhostStillConnectsOverTcp) {
  // The server's socket is in its temp dir, not where the library looks: only
  // TCP reaches it.
  DbReq req = ReqFromEnv("mysql", "KS_MY");
  req.host = "localhost";
  SqlOutcome out = RunSqlScan(req);
  EXPECT_FALSE(out.err) << *out.err;
  EXPECT_EQ(out.scanned, 3);
}

// A server that accepts one connection and sends the start of a greeting one
// byte at a time, each well within the library's 8-second read limit, so only
// the 10-second deadline of the check can end the wait.
class DripServer {
 public:
  DripServer() : listener_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n) != 0 ||
        listen(listener_, 4) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      const int c = accept(listener_, nullptr, nullptr);
      if (c < 0) return;
      const unsigned char greeting[] = {0x60, 0, 0, 0, 10, '5', '.', '5', '.', '5'};
      for (std::size_t i = 0; !done_ && i < 1000; ++i) {
        if (send(c, &greeting[i % sizeof greeting], 1, MSG_NOSIGNAL) != 1) break;
        for (int k = 0; k < 10 && !done_; ++k) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      }
      close(c);
    });
  }
  ~DripServer() {
    done_ = true;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  DripServer(const DripServer&) = delete;
  DripServer& operator=(const DripServer&) = delete;

  int Port() const { return port_; }

 private:
  int listener_;
  int port_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(MySqlScanTest, ServerThatNeverFinishesItsGreetingFailsAtTheDeadline) {
  DripServer drip;
  DbReq req = ReqFromEnv("mysql", "KS_MY");
  req.port = drip.Port();
  SqlOutcome out = RunSqlScan(req);
  EXPECT_EQ(out.err, "connection failed: timeout expired");
  EXPECT_LT(out.seconds, 20) << "took " << out.seconds << " s";
}

TEST(SqlServerScanTest, RowsEndedByAnErrorStillCountTheTableAsScanned) {
  TdsServer srv;
  DbReq req = TdsReq(srv);
  req.database = "kscut";
  req.pii = true;
  SqlOutcome out = RunSqlScan(req);
  EXPECT_FALSE(out.err) << *out.err;
  EXPECT_EQ(out.scanned, 2);
  EXPECT_EQ(out.skipped, 0);
  const std::vector<Seen> want = {
      {"dbo.cut", "row 1 \u00b7 email", "EMAIL", "fi\u2022\u2022\u2022@example.com"},
      {"dbo.cut", "row 2 \u00b7 email", "EMAIL", "se\u2022\u2022\u2022\u2022@example.com"},
      {"dbo.after", "row 1 \u00b7 email", "EMAIL", "af\u2022\u2022\u2022@example.com"},
  };
  EXPECT_EQ(out.findings, want);
}

TEST(SqlServerScanTest, AnUnreadableRowUsesUpItsRowNumber) {
  // The third row of the sample is a compute row, which has other columns
  // than the result: it cannot be read, and the next row is row 4.
  TdsServer srv;
  DbReq req = TdsReq(srv);
  req.database = "ksalt";
  req.pii = true;
  SqlOutcome out = RunSqlScan(req);
  EXPECT_FALSE(out.err) << *out.err;
  EXPECT_EQ(out.scanned, 1);
  const std::vector<Seen> want = {
      {"dbo.totals", "row 1 \u00b7 email", "EMAIL", "an\u2022@example.com"},
      {"dbo.totals", "row 2 \u00b7 email", "EMAIL", "be\u2022@example.com"},
      {"dbo.totals", "row 4 \u00b7 email", "EMAIL", "ca\u2022@example.com"},
  };
  EXPECT_EQ(out.findings, want);
}

TEST(SqlServerScanTest, CatalogueFailuresEndTheScanBeforeAnyTable) {
  TdsServer srv;
  struct Case {
    const char* database;
    std::string want;
  } cases[] = {
      {"kslistfail", "listing tables: Divide by zero error encountered."},
      {"ksnocatalogue",
       "listing tables: The SELECT permission was denied on the object 'TABLES', database "
       "'mssqlsystemresource', schema 'INFORMATION_SCHEMA'."},
  };
  for (const Case& c : cases) {
    DbReq req = TdsReq(srv);
    req.database = c.database;
    SqlOutcome out = RunSqlScan(req);
    EXPECT_EQ(out.err, c.want) << c.database;
    EXPECT_EQ(out.scanned + out.skipped, 0) << c.database;
  }
}

TEST(SqlServerScanTest, PortZeroMeans1433) {
  TdsServer srv(1433);
  if (srv.Port() != 1433) GTEST_SKIP() << "port 1433 is taken on this machine";
  DbReq req = TdsReq(srv);
  req.port = 0;
  SqlOutcome out = RunSqlScan(req);
  EXPECT_FALSE(out.err) << *out.err;
  EXPECT_EQ(out.scanned, 4);
}

}  // namespace
}  // namespace kestrune
