// Many threads on one registry, through the same routes the HTTP layer calls:
// polls while a real folder scan runs and is stopped, and scan requests that
// race each other. Run under the thread sanitizer as well as plainly.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "web/api.h"
#include "web/routes.h"

namespace kestrune {
namespace {

using nlohmann::json;
using testing::TempDir;

constexpr int kTreeFiles = 1500;
constexpr int kPollers = 4;
// Bounds on every loop, so that a fault shows as a failure rather than a hang.
constexpr int kMaxPolls = 200000;
constexpr std::chrono::seconds kDeadline{120};

// What one poller saw that it should not have; empty when all was well.
struct PollerLog {
  std::vector<std::string> faults;
  int polls = 0;
  bool sawDone = false;
};

// Polls progress and results until progress says done: every reply is 200
// and JSON, no counter goes down, and a file is counted only after its
// finding is in (each file holds exactly one).
void Poll(JobRegistry& jobs, PollerLog& log) {
  int64_t scanned = 0, skipped = 0, findings = 0;
  std::size_t listed = 0;
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  auto fault = [&log](std::string what, const std::string& body) {
    log.faults.push_back(std::move(what) + ": " + body);
  };
  while (log.polls < kMaxPolls && std::chrono::steady_clock::now() < deadline) {
    ++log.polls;
    const Reply p = Route(jobs, "/api/progress", "");
    const json progress = json::parse(p.body, nullptr, false);
    if (p.status != 200 || !progress.is_object()) return fault("progress", p.body);
    const int64_t s = progress.value("scanned", int64_t{-1});
    const int64_t k = progress.value("skipped", int64_t{-1});
    const int64_t n = progress.value("findings", int64_t{-1});
    if (s < scanned || k < skipped || n < findings) fault("progress went down", p.body);
    if (n < s) fault("a file counted before its finding", p.body);
    scanned = s, skipped = k, findings = n;
    const bool done = progress.value("done", false);
    if (done && progress.value("running", true)) fault("done while running", p.body);

    const Reply r = Route(jobs, "/api/results", "");
    const json results = json::parse(r.body, nullptr, false);
    if (r.status != 200 || !results.is_object()) return fault("results", r.body);
    const json& list = results["findings"];
    const std::size_t now = list.is_array() ? list.size() : 0;
    if (now < listed) fault("results went down", r.body.substr(0, 200));
    if (static_cast<int64_t>(now) < results.value("scanned", int64_t{0})) {
      fault("a listed file without its finding", r.body.substr(0, 200));
    }
    listed = now;
    if (done) {
      log.sawDone = true;
      return;
    }
  }
}

TEST(ConcurrencyTest, PollsDuringAFolderScanAndItsStop) {
  TempDir t;
  for (int i = 0; i < kTreeFiles; ++i) {
    t.Write("d" + std::to_string(i % 7) + "/f" + std::to_string(i), "mail ab@x.io\n");
  }
  JobRegistry jobs;
  const std::string body = "{\"path\":\"" + t.Path() + "\",\"pii\":true}";
  ASSERT_EQ(Route(jobs, "/api/scan/fs", body).body, "{\"started\":true}\n");

  std::vector<PollerLog> logs(kPollers);
  std::vector<std::thread> pollers;
  for (PollerLog& log : logs) pollers.emplace_back([&jobs, &log] { Poll(jobs, log); });
  // Two stops race each other and the scan, once the scan has counted a file.
  std::vector<std::thread> stoppers;
  for (int i = 0; i < 2; ++i) {
    stoppers.emplace_back([&jobs] {
      for (int n = 0; n < kMaxPolls; ++n) {
        if (jobs.Current()->scanned.load() > 0) break;
        std::this_thread::yield();
      }
      EXPECT_EQ(Route(jobs, "/api/stop", "").body, "{\"ok\":true}\n");
    });
  }
  for (std::thread& s : stoppers) s.join();
  for (std::thread& p : pollers) p.join();

  for (int i = 0; i < kPollers; ++i) {
    EXPECT_TRUE(logs[i].sawDone) << "poller " << i << " ended after " << logs[i].polls
                                 << " polls without seeing the end";
    for (const std::string& f : logs[i].faults) ADD_FAILURE() << "poller " << i << ": " << f;
  }
  const json progress = json::parse(Route(jobs, "/api/progress", "").body);
  EXPECT_EQ(progress["error"], "");
  EXPECT_EQ(progress["skipped"], 0);
  EXPECT_EQ(progress["findings"], progress["scanned"]) << progress.dump();
  EXPECT_LE(progress["scanned"].get<int>(), kTreeFiles);
}

TEST(ConcurrencyTest, RacingScanRequestsStartExactlyOne) {
  constexpr int kRacers = 16;
  JobRegistry jobs;
  std::latch ready(kRacers);
  std::latch release(1);
  std::atomic<int> runs{0};
  std::vector<Reply> replies(kRacers);
  std::vector<std::thread> racers;
  for (int i = 0; i < kRacers; ++i) {
    racers.emplace_back([&, i] {
      ready.arrive_and_wait();
      replies[i] = StartScan(jobs, "fs", "/racer/" + std::to_string(i), false, [&](Job&) {
        runs.fetch_add(1);
        release.wait();  // runs until every racer has its answer
        return OkStatus();
      });
    });
  }
  for (std::thread& r : racers) r.join();
  int started = 0;
  std::string winner;
  for (int i = 0; i < kRacers; ++i) {
    if (replies[i].status == 200) {
      ++started;
      winner = "/racer/" + std::to_string(i);
      EXPECT_EQ(replies[i].body, "{\"started\":true}\n");
    } else {
      EXPECT_EQ(replies[i].status, 409) << "racer " << i;
      EXPECT_EQ(replies[i].body, "{\"error\":\"a scan is already running\"}\n") << "racer " << i;
    }
  }
  EXPECT_EQ(started, 1);
  EXPECT_EQ(jobs.Current()->target, winner);
  release.count_down();
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (jobs.Current()->WithLock([](const Job::Fields& f) { return f.running; }) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(runs.load(), 1);
  // Once it has ended, the next request starts the next job.
  EXPECT_EQ(StartScan(jobs, "fs", "/next", false, [](Job&) { return OkStatus(); }).status, 200);
}

}  // namespace
}  // namespace kestrune
