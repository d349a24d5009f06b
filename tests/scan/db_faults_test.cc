// A database server that dies in the middle of a scan, through the real
// executable: the scan ends cleanly, nothing stays open, the next one works.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "scan/progress_counts.h"
#include "support/paths.h"
#include "support/proc_stats.h"
#include "support/scanner_process.h"
#include "support/tcp_relay.h"

namespace kestrune::testing {
namespace {

using nlohmann::json;

class PostgresFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app_.Ok()) << app_.Error();
    port_ = std::stoi(RequiredEnv("KS_PG_PORT"));
    // The first scan sets up what the client library keeps for good.
    full_ = ScanToEnd(port_);
    ASSERT_EQ(full_.error, "");
    ASSERT_GT(full_.scanned, 1);
    baseFds_ = SettledFdCount(app_.Pid());
  }

  std::string Body(int port) const {
    return json{{"engine", "postgres"},
                {"host", "127.0.0.1"},
                {"port", port},
                {"user", RequiredEnv("KS_PG_USER")},
                {"password", RequiredEnv("KS_PG_PASSWORD")},
                {"database", RequiredEnv("KS_PG_DB")}}
        .dump();
  }

  bool Start(int port) { return app_.StartScan("/api/scan/db", Body(port)); }

  ProgressCounts WaitDone() { return WaitForProgressCounts(app_); }

  ProgressCounts ScanToEnd(int port) {
    if (!Start(port)) return ProgressCounts{-1, -1, -1, "not started"};
    return WaitDone();
  }

  void ExpectCleanAfterwards() {
    const int fds = WaitForFdCount(app_.Pid(), baseFds_);
    std::printf("open descriptors: %d before, %d after\n", baseFds_, fds);
    EXPECT_EQ(fds, baseFds_) << DescribeFds(app_.Pid());
    const ProgressCounts again = ScanToEnd(port_);
    EXPECT_EQ(again.error, "");
    EXPECT_EQ(again.scanned, full_.scanned);
    EXPECT_EQ(again.skipped, full_.skipped);
  }

  ScannerProcess app_;
  int port_ = 0;
  ProgressCounts full_;
  int baseFds_ = -1;
};

// The connection is cut half-way through what the server sends for a whole
// scan, after the tables were listed: the table being read and the ones
// after it fail on the dead connection and count as skipped, and the job
// ends with no error.
TEST_F(PostgresFaultsTest, ServerKilledDuringTheScan) {
  uint64_t total = 0;
  {
    TcpRelay measure(port_);
    const ProgressCounts c = ScanToEnd(measure.Port());
    ASSERT_EQ(c.error, "");
    ASSERT_EQ(c.scanned, full_.scanned);
    total = measure.ServerBytes();
  }
  TcpRelay relay(port_);
  relay.HoldAfter(total / 2);
  ASSERT_TRUE(Start(relay.Port()));
  ASSERT_TRUE(relay.WaitHolding());
  relay.Cut();
  const ProgressCounts c = WaitDone();
  std::printf("server gone after %llu of %llu bytes: %lld scanned, %lld skipped, error \"%s\"\n",
              static_cast<unsigned long long>(total / 2), static_cast<unsigned long long>(total),
              static_cast<long long>(c.scanned), static_cast<long long>(c.skipped),
              c.error.c_str());
  EXPECT_EQ(c.error, "");
  EXPECT_EQ(c.scanned + c.skipped, full_.scanned + full_.skipped);
  ExpectCleanAfterwards();
}

}  // namespace
}  // namespace kestrune::testing
