// Many clients polling the real executable while a large folder scan runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <latch>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.h"
#include "support/proc_stats.h"
#include "support/scanner_process.h"
#include "support/temp_dir.h"

namespace kestrune {
namespace {

using nlohmann::json;
using testing::HttpGet;
using testing::HttpPost;
using testing::HttpReply;
using testing::ScannerProcess;
using testing::TempDir;

constexpr int kClients = 50;
constexpr int kDirs = 80;
constexpr int kFilesPerDir = 100;
constexpr int kFiles = kDirs * kFilesPerDir;
constexpr std::size_t kFileBytes = 16 << 10;
// Each client stops after this many rounds even if the scan never ends.
constexpr int kMaxRounds = 3000;

// Every fortieth file holds one e-mail address, so that the results reply stays
// small enough for fifty clients to parse it over and over.
constexpr int kFindingEvery = 40;

// A 16 KiB file of lines without findings, after first when it is given.
std::string FileContent(const std::string& first) {
  std::string s = first;
  const std::string filler = "the quick brown fox jumps over the lazy dog 0123 abc\n";
  while (s.size() + filler.size() <= kFileBytes) s += filler;
  s.resize(kFileBytes, '.');
  return s;
}

// What one client saw last, to check that nothing it is shown ever goes back.
struct LastSeen {
  int64_t scanned = 0, skipped = 0, findings = 0, results = 0;
  bool done = false;
  std::map<std::string, int64_t> counts;
};

// Checks one reply and returns its JSON; records a problem in *problems.
json CheckedJson(const HttpReply& r, const std::string& what, std::vector<std::string>* problems) {
  if (r.status != 200) {
    problems->push_back(what + ": status " + std::to_string(r.status) + " " + r.body);
    return nullptr;
  }
  if (r.body.empty() || r.body.back() != '\n') {
    problems->push_back(what + ": reply does not end with a line feed");
  }
  json j = json::parse(r.body, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) {
    problems->push_back(what + ": not a JSON object: " + r.body.substr(0, 200));
    return nullptr;
  }
  return j;
}

void NotLess(int64_t now, int64_t* last, const std::string& what,
             std::vector<std::string>* problems) {
  if (now < *last) {
    problems->push_back(what + " went back from " + std::to_string(*last) + " to " +
                        std::to_string(now));
  }
  *last = now;
}

// Polls progress and results until the scan is done (or kMaxRounds).
// Returns the number of requests sent.
int PollClient(int port, std::vector<std::string>* problems) {
  LastSeen last;
  int requests = 0;
  for (int round = 0; round < kMaxRounds && problems->empty(); ++round) {
    const json p = CheckedJson(HttpGet(port, "/api/progress"), "progress", problems);
    ++requests;
    if (p.is_null()) break;
    NotLess(p["scanned"].get<int64_t>(), &last.scanned, "progress scanned", problems);
    NotLess(p["skipped"].get<int64_t>(), &last.skipped, "progress skipped", problems);
    NotLess(p["findings"].get<int64_t>(), &last.findings, "progress findings", problems);
    int64_t sum = 0;
    for (const auto& [type, n] : p["counts"].items()) {
      NotLess(n.get<int64_t>(), &last.counts[type], "count of " + type, problems);
      sum += n.get<int64_t>();
    }
    if (sum != p["findings"].get<int64_t>()) {
      problems->push_back("counts add up to " + std::to_string(sum) + ", findings " +
                          p["findings"].dump());
    }
    const bool done = p["done"].get<bool>();
    if (last.done && !done) problems->push_back("done went back to false");
    last.done = done;

    const json r = CheckedJson(HttpGet(port, "/api/results"), "results", problems);
    ++requests;
    if (r.is_null()) break;
    const int64_t n = r["findings"].is_null() ? 0 : static_cast<int64_t>(r["findings"].size());
    NotLess(n, &last.results, "results findings", problems);
    if (done) break;
    // A pause between rounds: fifty clients still ask far more often than
    // the page does, and the scan keeps a share of the machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!last.done && problems->empty()) problems->push_back("never saw the scan done");
  return requests;
}

// The listener's queue of connections not yet accepted, as ss reports it
// (the Send-Q column of a listening socket); -1 when it cannot be read.
int ListenBacklog(int port) {
  const std::string cmd = "ss -Hltn 'sport = :" + std::to_string(port) + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  char state[32] = {0};
  int recvQ = -1, sendQ = -1;
  const int n = std::fscanf(p, "%31s %d %d", state, &recvQ, &sendQ);
  pclose(p);
  return n == 3 ? sendQ : -1;
}

TEST(LoadTest, ListenerQueuesManyConnectionsAtOnce) {
  ScannerProcess app;
  ASSERT_TRUE(app.Ok()) << app.Error();
  // Fifty clients connecting at the same moment must all be queued, or the
  // system drops their attempts and each one waits a second to retry.
  EXPECT_GE(ListenBacklog(app.Port()), kClients);
}

TEST(LoadTest, FiftyClientsPollWhileALargeFolderScanRuns) {
  TempDir t;
  const std::string plain = FileContent(""), withFinding = FileContent("contact ab@x.io\n");
  int findings = 0;
  for (int d = 0; d < kDirs; ++d) {
    for (int f = 0; f < kFilesPerDir; ++f) {
      const bool finding = (d * kFilesPerDir + f) % kFindingEvery == 0;
      findings += finding;
      t.Write("tree/d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt",
              finding ? withFinding : plain);
    }
  }
  const int64_t treeKiB = static_cast<int64_t>(kFiles) * kFileBytes / 1024;

  ScannerProcess app;
  ASSERT_TRUE(app.Ok()) << app.Error();
  const int64_t startKiB = testing::ProcStatusKiB(app.Pid(), "VmHWM");
  ASSERT_GT(startKiB, 0);

  std::latch ready(kClients + 1);
  std::vector<std::vector<std::string>> problems(kClients);
  std::atomic<int> requests{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      ready.arrive_and_wait();
      try {
        requests += PollClient(app.Port(), &problems[i]);
      } catch (const std::exception& e) {  // a key missing or of another type
        problems[i].push_back(std::string("unexpected reply: ") + e.what());
      }
    });
  }
  const HttpReply started =
      HttpPost(app.Port(), "/api/scan/fs", R"({"path":")" + (t / "tree") + R"("})");
  ready.arrive_and_wait();
  for (std::thread& c : clients) c.join();
  ASSERT_EQ(started.body, "{\"started\":true}\n");

  for (int i = 0; i < kClients; ++i) {
    for (const std::string& p : problems[i]) ADD_FAILURE() << "client " << i << ": " << p;
  }
  const json res = json::parse(HttpGet(app.Port(), "/api/results").body);
  EXPECT_EQ(res["scanned"], kFiles);
  EXPECT_EQ(res["skipped"], 0);
  EXPECT_EQ(res["counts"], json({{"EMAIL", findings}}));
  EXPECT_EQ(res["error"], "");

  // Peak memory: the binary, its threads and the replies in flight, but
  // nothing in proportion to the tree, which is read one file per worker.
  const int64_t peakKiB = testing::ProcStatusKiB(app.Pid(), "VmHWM");
  std::printf(
      "load: %d clients, %d requests, none failed; tree %lld KiB in %d files; "
      "peak RSS %lld KiB (at start %lld KiB)\n",
      kClients, requests.load(), static_cast<long long>(treeKiB), kFiles,
      static_cast<long long>(peakKiB), static_cast<long long>(startKiB));
  if (!testing::kSanitizedBuild) {
    EXPECT_LT(peakKiB - startKiB, treeKiB / 2)
        << "peak " << peakKiB << " KiB, at start " << startKiB << " KiB";
  }
}

}  // namespace
}  // namespace kestrune
