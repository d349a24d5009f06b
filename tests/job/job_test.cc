#include "job/job.h"

#include <gtest/gtest.h>

#include <new>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace kestrune {
namespace {

Finding findingFrom(std::string source, std::string type = "EMAIL") {
  return Finding{std::move(source), "line 1", std::move(type), "d", "m", false};
}

int64_t sum(const std::map<std::string, int64_t>& m) {
  return std::accumulate(m.begin(), m.end(), int64_t{0},
                         [](int64_t acc, const auto& kv) { return acc + kv.second; });
}

// Emits n findings, each from a source of its own ("s0", "s1", ...).
void emitDistinct(Job& job, int n, int offset = 0) {
  for (int i = 0; i < n; ++i) job.emit(findingFrom("s" + std::to_string(offset + i)));
}

TEST(JobTest, StartsRunning) {
  JobRegistry reg;
  auto [job, ok] = reg.startJob("fs", "/tmp");
  ASSERT_TRUE(ok);
  EXPECT_EQ(job->Kind, "fs");
  EXPECT_EQ(job->Target, "/tmp");
  EXPECT_FALSE(job->stopped());
  job->withLock([](const Job::Fields& f) {
    EXPECT_TRUE(f.Running);
    EXPECT_FALSE(f.Done);
    EXPECT_TRUE(f.Findings.empty());
    EXPECT_TRUE(f.Counts.empty());
    EXPECT_FALSE(f.Truncated);
    EXPECT_EQ(f.Err, "");
  });
}

TEST(JobTest, TotalCapKeepsTheLimitAndDropsTheNext) {
  struct Case {
    int emitted;
    std::size_t kept;
    bool truncated;
  } cases[] = {
      {static_cast<int>(kMaxFindings) - 1, kMaxFindings - 1, false},
      {static_cast<int>(kMaxFindings), kMaxFindings, false},
      {static_cast<int>(kMaxFindings) + 1, kMaxFindings, true},
      {static_cast<int>(kMaxFindings) + 50, kMaxFindings, true},
  };
  for (const Case& c : cases) {
    Job job("fs", "/");
    emitDistinct(job, c.emitted);
    job.withLock([&](const Job::Fields& f) {
      EXPECT_EQ(f.Findings.size(), c.kept) << "emitted " << c.emitted;
      EXPECT_EQ(f.Truncated, c.truncated) << "emitted " << c.emitted;
      EXPECT_EQ(sum(f.Counts), static_cast<int64_t>(f.Findings.size())) << "emitted " << c.emitted;
      int64_t perSource = 0;
      for (const auto& [source, n] : f.perSource) perSource += n;
      EXPECT_EQ(perSource, static_cast<int64_t>(f.Findings.size())) << "emitted " << c.emitted;
      // The kept findings are the first ones, in order.
      EXPECT_EQ(f.Findings.back().Source, "s" + std::to_string(c.kept - 1));
    });
  }
}

TEST(JobTest, PerSourceCapSharedAcrossTypes) {
  struct Case {
    int fromA;
    int64_t keptA;
    bool truncated;
  } cases[] = {
      {299, 299, false},
      {300, 300, false},
      {301, 300, true},
      {400, 300, true},
  };
  for (const Case& c : cases) {
    Job job("fs", "/");
    // Alternating types still share one count per source.
    for (int i = 0; i < c.fromA; ++i) job.emit(findingFrom("a", i % 2 ? "PHONE" : "EMAIL"));
    job.emit(findingFrom("b"));  // another source is still recorded
    job.withLock([&](const Job::Fields& f) {
      EXPECT_EQ(f.perSource.at("a"), c.keptA) << "from a: " << c.fromA;
      EXPECT_EQ(f.perSource.at("b"), 1) << "from a: " << c.fromA;
      EXPECT_EQ(f.Truncated, c.truncated) << "from a: " << c.fromA;
      EXPECT_EQ(f.Findings.size(), static_cast<std::size_t>(c.keptA + 1));
      EXPECT_EQ(f.Findings.back().Source, "b");
      EXPECT_EQ(sum(f.Counts), static_cast<int64_t>(f.Findings.size()));
    });
  }
}

TEST(JobTest, FindingDroppedByTotalCapLeavesPerSourceUntouched) {
  Job job("fs", "/");
  emitDistinct(job, static_cast<int>(kMaxFindings));
  job.emit(findingFrom("late", "PHONE"));
  job.withLock([](const Job::Fields& f) {
    EXPECT_TRUE(f.Truncated);
    EXPECT_EQ(f.perSource.count("late"), 0u);
    EXPECT_EQ(f.Counts.count("PHONE"), 0u);
    EXPECT_EQ(f.perSource.size(), kMaxFindings);
  });
}

TEST(JobTest, ConcurrentEmitsNeverExceedTheCaps) {
  Job job("fs", "/");
  constexpr int kThreads = 8;
  constexpr int kPerThread = 4000;  // 32,000 in all, over the total cap
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&job, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Every thread also hammers one shared source.
        job.emit(
            findingFrom(i % 4 == 0 ? "shared" : "t" + std::to_string(t) + "-" + std::to_string(i)));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  job.withLock([](const Job::Fields& f) {
    EXPECT_EQ(f.Findings.size(), kMaxFindings);
    EXPECT_EQ(f.perSource.at("shared"), kMaxPerSource);
    EXPECT_TRUE(f.Truncated);
    EXPECT_EQ(sum(f.Counts), static_cast<int64_t>(kMaxFindings));
    int64_t shared = 0;
    for (const Finding& x : f.Findings) shared += x.Source == "shared";
    EXPECT_EQ(shared, kMaxPerSource);
  });
}

TEST(JobTest, StartJobRefusedWhileRunningThenReplaces) {
  JobRegistry reg;
  EXPECT_EQ(reg.current(), nullptr);
  auto [first, ok1] = reg.startJob("fs", "/a");
  ASSERT_TRUE(ok1);
  auto [refused, ok2] = reg.startJob("db", "/b");
  EXPECT_FALSE(ok2);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(reg.current(), first);

  first->emit(findingFrom("x"));
  first->finish();
  auto [second, ok3] = reg.startJob("ssh", "/c");
  ASSERT_TRUE(ok3);
  EXPECT_EQ(reg.current(), second);
  EXPECT_EQ(second->Kind, "ssh");
  // Whoever still holds the old job keeps its results.
  first->withLock([](const Job::Fields& f) { EXPECT_EQ(f.Findings.size(), 1u); });
  second->withLock([](const Job::Fields& f) { EXPECT_TRUE(f.Findings.empty()); });
}

TEST(JobTest, StopDoesNotCarryOver) {
  JobRegistry reg;
  auto [first, ok1] = reg.startJob("fs", "/a");
  ASSERT_TRUE(ok1);
  first->requestStop();
  EXPECT_TRUE(first->stopped());
  first->finish();
  auto [second, ok2] = reg.startJob("fs", "/a");
  ASSERT_TRUE(ok2);
  EXPECT_FALSE(second->stopped());
  EXPECT_TRUE(first->stopped());
}

TEST(JobTest, RunToEndFinishesOnceWithTheScansStatus) {
  struct Case {
    std::string name;
    ScanFunction scan;
    std::string want;
  } cases[] = {
      {"ok", [](Job&) { return OkStatus(); }, ""},
      {"error", [](Job&) { return Status::Error("connection failed: refused"); },
       "connection failed: refused"},
      {"out of memory", [](Job&) -> Status { throw std::bad_alloc(); }, "out of memory"},
  };
  for (const Case& c : cases) {
    Job job("db", "x");
    bool runningDuringScan = false;
    RunToEnd(job, [&](Job& j) {
      runningDuringScan = j.withLock([](const Job::Fields& f) { return f.Running && !f.Done; });
      return c.scan(j);
    });
    EXPECT_TRUE(runningDuringScan) << c.name;
    job.withLock([&](const Job::Fields& f) {
      EXPECT_FALSE(f.Running) << c.name;
      EXPECT_TRUE(f.Done) << c.name;
      EXPECT_EQ(f.Err, c.want) << c.name;
    });
  }
}

}  // namespace
}  // namespace kestrune
