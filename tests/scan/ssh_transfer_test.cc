// Reading over the wire: a large file arrives whole and in order, a stop ends
// the walk early, and a server that stops answering cannot freeze the scan.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "scan/ssh_relay.h"
#include "support/proc_stats.h"
#include "support/ssh_fixture.h"

namespace kestrune::testing {
namespace {

class SshTransferTest : public ::testing::Test {
 protected:
  SshServer server_ = SshServer::FromEnv();
  RemoteTree tree_{server_.root};

  std::string Source(const std::string& path) const { return server_.host + ":" + path; }

  // A home whose known_hosts records the server's key for a relay's port.
  std::vector<std::string> KnownFor(int port) const {
    return {"[127.0.0.1]:" + std::to_string(port) + " " + server_.hostKey};
  }
};

// About 100 MB of lines of varying length with an address every 50,000 lines
// and one on the very last line: each finding's line number shows that every
// piece of the file arrived, in its place.
TEST_F(SshTransferTest, LargeFileArrivesWholeAndInOrder) {
  ScopedHome home(server_.home);
  std::string content;
  content.reserve(105u << 20);
  std::vector<Seen> want;
  std::string path = tree_.Path("large.txt");
  int line = 1;
  auto address = [&](int n) {
    std::string local = "m" + std::to_string(n);
    std::string masked = local.substr(0, 2);
    for (std::size_t i = 2; i < local.size(); ++i) masked += "\u2022";
    want.push_back({Source(path), "line " + std::to_string(n), "EMAIL", masked + "@example.com"});
    return local + "@example.com";
  };
  for (; content.size() < (100u << 20); ++line) {
    if (line % 50000 == 0) {
      content += "contact " + address(line) + "\n";
    } else {
      content += "row " + std::to_string(line) + " " + std::string(line * 7 % 61, 'x') + "\n";
    }
  }
  content += "last " + address(line);
  tree_.File("large.txt", content);

  SshReq req = server_.Request(path);
  req.maxMb = 200;
  auto job = RunSshScan(req);
  EXPECT_EQ(ErrorOf(*job), "");
  EXPECT_EQ(job->scanned.load(), 1);
  EXPECT_EQ(job->skipped.load(), 0);
  EXPECT_EQ(FindingsOf(*job), want);
}

// A stop asked for before the walk starts ends it at the root: the job is done
// with no error and nothing counted.
TEST_F(SshTransferTest, StopBeforeTheWalk) {
  ScopedHome home(server_.home);
  tree_.File("a.txt", "anna@example.com");
  auto job = std::make_shared<Job>("ssh", "test");
  job->RequestStop();
  RunSsh(*job, server_.Request(tree_.Dir()));
  EXPECT_TRUE(DoneOf(*job));
  EXPECT_EQ(ErrorOf(*job), "");
  EXPECT_EQ(job->scanned.load(), 0);
  EXPECT_EQ(job->skipped.load(), 0);
  EXPECT_TRUE(FindingsOf(*job).empty());
}

// A stop during a walk of 300 files: the relay freezes the server's side part
// of the way through, the stop is asked for while the scan waits, and then the
// scan goes on only to the next entry.
TEST_F(SshTransferTest, StopDuringTheWalk) {
  const int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) {
    tree_.File("f" + std::to_string(i) + ".txt",
               std::string(1000, 'z') + "\nfile" + std::to_string(i) + "@example.com\n");
  }
  PausingRelay relay(static_cast<int>(server_.port), 150 * 1024);
  TempHome home(KnownFor(relay.Port()));
  SshReq req = server_.Request(tree_.Dir());
  req.port = relay.Port();
  auto job = std::make_shared<Job>("ssh", "test");
  std::thread scan([&] { RunSsh(*job, req); });
  bool paused = relay.WaitPaused();
  job->RequestStop();
  relay.Resume();
  scan.join();

  ASSERT_TRUE(paused) << "the whole walk took less than the relay's byte budget";
  EXPECT_TRUE(DoneOf(*job));
  EXPECT_EQ(ErrorOf(*job), "");
  EXPECT_GE(job->scanned.load(), 1);
  EXPECT_LT(job->scanned.load() + job->skipped.load(), kFiles);
  EXPECT_EQ(static_cast<int64_t>(FindingsOf(*job).size()), job->scanned.load());
}

// The server stops answering in the middle of a file: the wait ends after the
// stall limit, the file counts as skipped, and the job ends with no error.
TEST_F(SshTransferTest, ServerThatStopsAnsweringCannotFreezeTheScan) {
  std::string path = tree_.File("big.txt", std::string(8u << 20, 'q') + "\nquinn@example.com\n");
  const int fdsBefore = OpenFdCount(getpid());
  auto job = std::make_shared<Job>("ssh", "test");
  {
    PausingRelay relay(static_cast<int>(server_.port), 1u << 20);
    TempHome home(KnownFor(relay.Port()));
    SshReq req = server_.Request(path);
    req.port = relay.Port();
    RunSsh(*job, req, std::chrono::milliseconds(1000));
    EXPECT_TRUE(relay.WaitPaused());
  }
  EXPECT_TRUE(DoneOf(*job));
  EXPECT_EQ(ErrorOf(*job), "");
  EXPECT_EQ(job->scanned.load(), 0);
  EXPECT_EQ(job->skipped.load(), 1);
  EXPECT_TRUE(FindingsOf(*job).empty());
  EXPECT_EQ(OpenFdCount(getpid()), fdsBefore) << "the scan left a descriptor open";
}

}  // namespace
}  // namespace kestrune::testing
