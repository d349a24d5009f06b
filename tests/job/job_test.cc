/*
 * Exercises a Job from its start in a JobRegistry, through findings emitted into it, to its end.
 * Findings pass through Emit, which applies a cap per source and a cap in total and can set aside
 * marked test cards. The results are then read inside WithLock, since the fields are shared
 * between threads. Throughout, the counts by type and by source must each add up to the number of
 * findings kept. The registry tests cover one job at a time, and RunToEnd is checked for how it
 * turns a scan's outcome into the job's final state.
 */
#include "job/job.h"

#include <gtest/gtest.h>

#include <new>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace kestrune {
namespace {

// Only the source and type matter to the caps and counts tested here; the other fields get fixed
// fillers, and a test that needs a marked finding sets testCard afterwards.
Finding FindingFrom(std::string source, std::string type = "EMAIL") {
  return Finding{std::move(source), "line 1", std::move(type), "d", "m", false};
}

// The int64_t{0} start value fixes the type of the running total; a plain 0 would make accumulate
// add up in int.
int64_t Sum(const std::map<std::string, int64_t>& m) {
  return std::accumulate(m.begin(), m.end(), int64_t{0},
                         [](int64_t acc, const auto& kv) { return acc + kv.second; });
}

// Emits n findings, each from a source of its own ("s0", "s1", ...).
void EmitDistinct(Job& job, int n, int offset = 0) {
  // With one finding per source the per-source cap is never reached, so whatever is dropped is
  // dropped by the total cap.
  for (int i = 0; i < n; ++i) job.Emit(FindingFrom("s" + std::to_string(offset + i)));
}

// A new job is already running when StartJob returns it; no separate call sets it going.
TEST(JobTest, StartsRunning) {
  JobRegistry reg;
  auto [job, ok] = reg.StartJob("fs", "/tmp");
  ASSERT_TRUE(ok);
  EXPECT_EQ(job->kind, "fs");
  EXPECT_EQ(job->target, "/tmp");
  EXPECT_FALSE(job->Stopped());
  job->WithLock([](const Job::Fields& f) {
    EXPECT_TRUE(f.running);
    EXPECT_FALSE(f.done);
    EXPECT_TRUE(f.findings.empty());
    EXPECT_TRUE(f.counts.empty());
    EXPECT_FALSE(f.truncated);
    EXPECT_EQ(f.err, "");
  });
}

// Filling the job exactly is not truncation. The flag must turn true only when a finding is
// actually dropped, hence the cases at the cap and one above it.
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
    EmitDistinct(job, c.emitted);
    job.WithLock([&](const Job::Fields& f) {
      EXPECT_EQ(f.findings.size(), c.kept) << "emitted " << c.emitted;
      EXPECT_EQ(f.truncated, c.truncated) << "emitted " << c.emitted;
      // A dropped finding must leave the counts alone. If Emit counted before checking the cap,
      // this sum would be 1 too high in the third case and 50 too high in the fourth.
      EXPECT_EQ(Sum(f.counts), static_cast<int64_t>(f.findings.size())) << "emitted " << c.emitted;
      int64_t perSource = 0;
      for (const auto& [source, n] : f.perSource) perSource += n;
      EXPECT_EQ(perSource, static_cast<int64_t>(f.findings.size())) << "emitted " << c.emitted;
      // The kept findings are the first ones, in order.
      EXPECT_EQ(f.findings.back().source, "s" + std::to_string(c.kept - 1));
    });
  }
}

// Of 301 findings from "a", 300 are kept and one is dropped, whatever their types. A cap held per
// source and type would see about 150 of each and drop none.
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
    for (int i = 0; i < c.fromA; ++i) job.Emit(FindingFrom("a", i % 2 ? "PHONE" : "EMAIL"));
    // Sent after "a" is over its cap, this shows that truncated is only a report and does not
    // close the job to other sources.
    job.Emit(FindingFrom("b"));  // another source is still recorded
    job.WithLock([&](const Job::Fields& f) {
      EXPECT_EQ(f.perSource.at("a"), c.keptA) << "from a: " << c.fromA;
      EXPECT_EQ(f.perSource.at("b"), 1) << "from a: " << c.fromA;
      EXPECT_EQ(f.truncated, c.truncated) << "from a: " << c.fromA;
      // The 1 is the finding from "b".
      EXPECT_EQ(f.findings.size(), static_cast<std::size_t>(c.keptA + 1));
      EXPECT_EQ(f.findings.back().source, "b");
      EXPECT_EQ(Sum(f.counts), static_cast<int64_t>(f.findings.size()));
    });
  }
}

// Emit has to test the total cap before it touches the per-source count. Otherwise "late" would
// gain an entry with no finding behind it, and the map would grow with each new source after the
// job is full.
TEST(JobTest, FindingDroppedByTotalCapLeavesPerSourceUntouched) {
  Job job("fs", "/");
  EmitDistinct(job, static_cast<int>(kMaxFindings));
  job.Emit(FindingFrom("late", "PHONE"));
  job.WithLock([](const Job::Fields& f) {
    EXPECT_TRUE(f.truncated);
    EXPECT_EQ(f.perSource.count("late"), 0u);
    EXPECT_EQ(f.counts.count("PHONE"), 0u);
    EXPECT_EQ(f.perSource.size(), kMaxFindings);
  });
}

// Checks that testing a cap and recording under it happen as one step; if two threads could both
// see the last free place, the sizes below would overshoot.
TEST(JobTest, ConcurrentEmitsNeverExceedTheCaps) {
  Job job("fs", "/");
  constexpr int kThreads = 8;
  // Every fourth emit goes to the shared source, 8 * 1000 = 8,000 in all, and the other 24,000
  // each have a source of their own. The total cap must therefore stay within 24,000 plus the
  // per-source cap, or the job would not fill and the size check would fail.
  constexpr int kPerThread = 4000;  // 32,000 in all, over the total cap
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run. It also goes into
    // the source names, so that two threads never share one by accident.
    threads.emplace_back([&job, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Every thread also hammers one shared source.
        job.Emit(
            FindingFrom(i % 4 == 0 ? "shared" : "t" + std::to_string(t) + "-" + std::to_string(i)));
      }
    });
  }
  // The threads hold a reference to job, so they must be joined before it goes out of scope, and
  // before the final counts are read.
  for (std::thread& t : threads) t.join();
  job.WithLock([](const Job::Fields& f) {
    EXPECT_EQ(f.findings.size(), kMaxFindings);
    EXPECT_EQ(f.perSource.at("shared"), kMaxPerSource);
    EXPECT_TRUE(f.truncated);
    EXPECT_EQ(Sum(f.counts), static_cast<int64_t>(kMaxFindings));
    int64_t shared = 0;
    // The comparison adds 1 or 0, counting the recorded findings themselves rather than trusting
    // the perSource entry.
    for (const Finding& x : f.findings) shared += x.source == "shared";
    EXPECT_EQ(shared, kMaxPerSource);
  });
}

// With skipTestCards, a finding marked testCard is counted in suppressed and
// nothing else: not recorded, not counted by type, and no room taken under
// either cap. Without it, a marked finding is recorded like any other.
TEST(JobTest, SkipTestCardsSuppressesMarkedFindingsOnly) {
  // A run of identical findings. The runs of a case are emitted in the order listed, which
  // matters: marked ones sent before the cap is full and after it test different things.
  struct Emits {
    std::string source;
    std::string type;
    bool testCard;
    int times;
  };
  struct Case {
    std::string name;
    bool skip;
    std::vector<Emits> emits;
    std::size_t kept;
    // Counts findings, not sources: in the second case two marked ones from "a" and one from "b"
    // make 3.
    int64_t suppressed;
    int64_t pans;  // counts["PAN"]
    // Stays false when findings were only suppressed. Truncation means that something meant to be
    // recorded was lost: with the option off, 1 marked and 300 unmarked findings from one source
    // make 301, and the last is dropped.
    bool truncated;
  } cases[] = {
      {"off: marked findings are recorded",
       false,
       {{"a", "PAN", true, 2}, {"a", "PAN", false, 1}},
       3,
       0,
       3,
       false},
      {"on: marked findings are suppressed",
       true,
       {{"a", "PAN", true, 2}, {"a", "PAN", false, 1}, {"b", "PAN", true, 1}},
       1,
       3,
       1,
       false},
      {"on: unmarked track and CVV findings stay",
       true,
       {{"a", "TRACK", false, 1}, {"a", "PAN", true, 1}, {"a", "CVV", false, 1}},
       2,
       1,
       0,
       false},
      {"on: suppressed take no room under the per-source cap",
       true,
       {{"a", "PAN", true, 400}, {"a", "PAN", false, static_cast<int>(kMaxPerSource)}},
       static_cast<std::size_t>(kMaxPerSource),
       400,
       kMaxPerSource,
       false},
      {"on: past the per-source cap one more unmarked finding truncates",
       true,
       {{"a", "PAN", true, 1}, {"a", "PAN", false, static_cast<int>(kMaxPerSource) + 1}},
       static_cast<std::size_t>(kMaxPerSource),
       1,
       kMaxPerSource,
       true},
      {"off: marked findings count under the per-source cap",
       false,
       {{"a", "PAN", true, 1}, {"a", "PAN", false, static_cast<int>(kMaxPerSource)}},
       static_cast<std::size_t>(kMaxPerSource),
       0,
       kMaxPerSource,
       true},
      {"on: a marked finding past the caps is suppressed, not truncated",
       true,
       {{"a", "PAN", false, static_cast<int>(kMaxPerSource)}, {"a", "PAN", true, 5}},
       static_cast<std::size_t>(kMaxPerSource),
       5,
       kMaxPerSource,
       false},
  };
  for (const Case& c : cases) {
    Job job("fs", "/", c.skip);
    EXPECT_EQ(job.skipTestCards, c.skip) << c.name;
    for (const Emits& e : c.emits) {
      for (int i = 0; i < e.times; ++i) {
        // Built anew for each emit, because the finding is moved into the job below.
        Finding f = FindingFrom(e.source, e.type);
        f.testCard = e.testCard;
        job.Emit(std::move(f));
      }
    }
    // Read with load() outside WithLock, unlike the members of Fields.
    EXPECT_EQ(job.suppressed.load(), c.suppressed) << c.name;
    job.WithLock([&](const Job::Fields& f) {
      EXPECT_EQ(f.findings.size(), c.kept) << c.name;
      EXPECT_EQ(f.truncated, c.truncated) << c.name;
      // The map is const here and at() throws on a missing key, so a case without recorded PAN
      // findings needs the count test first to give 0.
      EXPECT_EQ(f.counts.count("PAN") ? f.counts.at("PAN") : 0, c.pans) << c.name;
      EXPECT_EQ(Sum(f.counts), static_cast<int64_t>(f.findings.size())) << c.name;
      int64_t perSource = 0;
      for (const auto& [source, n] : f.perSource) perSource += n;
      EXPECT_EQ(perSource, static_cast<int64_t>(f.findings.size())) << c.name;
      if (c.skip) {
        for (const Finding& x : f.findings) EXPECT_FALSE(x.testCard) << c.name;
      }
    });
  }
}

// A suppressed finding is not recorded, so it never pushes the job to the
// total cap: with the option on, the cap is reached by unmarked findings only.
TEST(JobTest, SkipTestCardsLeavesTheTotalCapToUnmarkedFindings) {
  for (const bool skip : {false, true}) {
    Job job("fs", "/", skip);
    // Leaves exactly one place. Without the option the marked finding takes it and "last" is
    // dropped; with the option the marked one is suppressed and "last" fills the job without
    // truncating it.
    EmitDistinct(job, static_cast<int>(kMaxFindings) - 1);
    Finding marked = FindingFrom("late", "PAN");
    marked.testCard = true;
    job.Emit(marked);
    job.Emit(FindingFrom("last"));
    job.WithLock([&](const Job::Fields& f) {
      EXPECT_EQ(f.findings.size(), kMaxFindings) << "skip " << skip;
      EXPECT_EQ(f.truncated, !skip) << "skip " << skip;
      EXPECT_EQ(f.findings.back().source, skip ? "last" : "late") << "skip " << skip;
    });
    EXPECT_EQ(job.suppressed.load(), skip ? 1 : 0) << "skip " << skip;
  }
}

// The option belongs to each job and is off unless asked for. The first job must finish before the
// second can start, as the registry refuses a new one while another is running.
TEST(JobTest, StartJobGivesTheJobItsOwnSkipTestCards) {
  JobRegistry reg;
  auto [plain, ok1] = reg.StartJob("fs", "/a");
  ASSERT_TRUE(ok1);
  EXPECT_FALSE(plain->skipTestCards);
  plain->Finish();
  auto [skipping, ok2] = reg.StartJob("fs", "/a", true);
  ASSERT_TRUE(ok2);
  EXPECT_TRUE(skipping->skipTestCards);
  EXPECT_EQ(skipping->suppressed.load(), 0);
}

TEST(JobTest, StartJobRefusedWhileRunningThenReplaces) {
  JobRegistry reg;
  EXPECT_EQ(reg.Current(), nullptr);
  auto [first, ok1] = reg.StartJob("fs", "/a");
  ASSERT_TRUE(ok1);
  // A refusal returns a null job and leaves the running one current, so callers must look at the
  // flag before using the pointer.
  auto [refused, ok2] = reg.StartJob("db", "/b");
  EXPECT_FALSE(ok2);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(reg.Current(), first);

  // Gives the first job a result before it is replaced, so that the checks at the end can tell the
  // two jobs' findings apart.
  first->Emit(FindingFrom("x"));
  first->Finish();
  auto [second, ok3] = reg.StartJob("ssh", "/c");
  ASSERT_TRUE(ok3);
  EXPECT_EQ(reg.Current(), second);
  EXPECT_EQ(second->kind, "ssh");
  // Whoever still holds the old job keeps its results.
  first->WithLock([](const Job::Fields& f) { EXPECT_EQ(f.findings.size(), 1u); });
  second->WithLock([](const Job::Fields& f) { EXPECT_TRUE(f.findings.empty()); });
}

// The stop request is held by the job and not by the registry: a new job for the same target
// starts unstopped, and the old one stays stopped.
TEST(JobTest, StopDoesNotCarryOver) {
  JobRegistry reg;
  auto [first, ok1] = reg.StartJob("fs", "/a");
  ASSERT_TRUE(ok1);
  first->RequestStop();
  EXPECT_TRUE(first->Stopped());
  first->Finish();
  auto [second, ok2] = reg.StartJob("fs", "/a");
  ASSERT_TRUE(ok2);
  EXPECT_FALSE(second->Stopped());
  EXPECT_TRUE(first->Stopped());
}

TEST(JobTest, RunToEndFinishesOnceWithTheScansStatus) {
  struct Case {
    std::string name;
    // The lambda that only throws spells out its return type; without that it would be deduced as
    // void, which does not match the others.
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
      // Looks at the job from inside the scan, which also shows that a scan may take the job's
      // lock itself. WithLock hands back what its callback returns.
      runningDuringScan = j.WithLock([](const Job::Fields& f) { return f.running && !f.done; });
      return c.scan(j);
    });
    // Checked apart from the final state, since a job marked done before its scan ran would end up
    // looking the same.
    EXPECT_TRUE(runningDuringScan) << c.name;
    job.WithLock([&](const Job::Fields& f) {
      EXPECT_FALSE(f.running) << c.name;
      EXPECT_TRUE(f.done) << c.name;
      // An Ok status leaves err empty, an error's message is copied unchanged, and a bad_alloc
      // must be caught inside RunToEnd and reported as "out of memory" rather than reach the
      // caller.
      EXPECT_EQ(f.err, c.want) << c.name;
    });
  }
}

}  // namespace
}  // namespace kestrune
