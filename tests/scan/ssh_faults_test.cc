// The SSH server goes away in the middle of a remote walk, through the real
// executable: the scan ends cleanly, nothing stays open, the next one works.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "scan/progress_counts.h"
#include "support/proc_stats.h"
#include "support/scanner_process.h"
#include "support/ssh_fixture.h"
#include "support/tcp_relay.h"

namespace kestrune::testing {
namespace {

using nlohmann::json;

constexpr int kFiles = 60;

class SshFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app_.Ok()) << app_.Error();
    std::filesystem::create_directories(app_.Home() + "/.ssh");
    Trust(static_cast<int>(server_.port));
    const std::string content = "mail ab@x.io\n" + std::string(64 << 10, 'x') + "\n";
    for (int i = 0; i < kFiles; ++i) tree_.File("f" + std::to_string(i) + ".txt", content);
    // The first scan sets up what the SSH library keeps for good.
    const ProgressCounts c = ScanToEnd(static_cast<int>(server_.port));
    ASSERT_EQ(c.error, "");
    ASSERT_EQ(c.scanned, kFiles);
    baseFds_ = SettledFdCount(app_.Pid());
  }

  // Records the server's key for 127.0.0.1 on port in the scanner's home.
  void Trust(int port) {
    std::ofstream(app_.Home() + "/.ssh/known_hosts", std::ios::app)
        << "[127.0.0.1]:" << port << " " << server_.hostKey << "\n";
  }

  bool Start(int port) {
    return app_.StartScan("/api/scan/ssh", json{{"host", "127.0.0.1"},
                                                {"port", port},
                                                {"user", server_.user},
                                                {"password", server_.password},
                                                {"path", tree_.Dir()}}
                                               .dump());
  }

  ProgressCounts WaitDone() { return WaitForProgressCounts(app_); }

  ProgressCounts ScanToEnd(int port) {
    if (!Start(port)) return ProgressCounts{-1, -1, -1, "not started"};
    return WaitDone();
  }

  ScannerProcess app_;
  SshServer server_ = SshServer::FromEnv();
  RemoteTree tree_{server_.root};
  int baseFds_ = -1;
};

// The connection is cut half-way through what the server sends for a whole
// walk: the file being read and those after it cannot be read, the job ends
// done, and every file still ends in one counter.
TEST_F(SshFaultsTest, ServerKilledDuringTheWalk) {
  uint64_t total = 0;
  {
    TcpRelay measure(static_cast<int>(server_.port));
    Trust(measure.Port());
    const ProgressCounts c = ScanToEnd(measure.Port());
    ASSERT_EQ(c.error, "");
    ASSERT_EQ(c.scanned, kFiles);
    total = measure.ServerBytes();
  }
  TcpRelay relay(static_cast<int>(server_.port));
  Trust(relay.Port());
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
  EXPECT_EQ(c.scanned + c.skipped, kFiles);
  EXPECT_LT(c.scanned, kFiles);
  // The file being read when the connection went counts as scanned with the
  // bytes that arrived, which may not reach its address.
  EXPECT_GE(c.findings, c.scanned - 1);
  EXPECT_LE(c.findings, c.scanned);

  const int fds = WaitForFdCount(app_.Pid(), baseFds_);
  std::printf("open descriptors: %d before, %d after\n", baseFds_, fds);
  EXPECT_EQ(fds, baseFds_) << DescribeFds(app_.Pid());
  const ProgressCounts again = ScanToEnd(static_cast<int>(server_.port));
  EXPECT_EQ(again.error, "");
  EXPECT_EQ(again.scanned, kFiles);
}

}  // namespace
}  // namespace kestrune::testing
