// Folder scans of hostile trees through the real executable: each ends done
// with no error, leaves no descriptor open, and the next scan works.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "scan/deep_tree.h"
#include "scan/fs_fixture.h"
#include "support/http_client.h"
#include "support/proc_stats.h"
#include "support/scanner_process.h"
#include "support/temp_dir.h"

namespace kestrune {
namespace {

using nlohmann::json;
using testing::HttpGet;
using testing::HttpPost;
using testing::kOneFinding;
using testing::ScannerProcess;
using testing::TempDir;

// {"path":PATH} with more members (",\"maxMB\":1") added at its end.
std::string FsBody(const std::string& path, const std::string& more = "") {
  std::string body = json({{"path", path}}).dump();
  body.insert(body.size() - 1, more);
  return body;
}

std::set<std::string> SourcesOf(const json& results) {
  std::set<std::string> out;
  if (results["findings"].is_array()) {
    for (const json& f : results["findings"]) out.insert(f["source"].get<std::string>());
  }
  return out;
}

class FolderProcessFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app_.Ok()) << app_.Error();
    control_.Write("c.txt", kOneFinding);
    // A first scan opens whatever the process keeps open for good.
    ExpectControlScanWorks();
    baseFds_ = testing::SettledFdCount(app_.Pid());
    ASSERT_GT(baseFds_, 0);
  }

  // Starts a folder scan and returns its results once it is done.
  json ScanToEnd(const std::string& body) {
    if (!app_.StartScan("/api/scan/fs", body)) {
      return json{
          {"error", "not started"}, {"scanned", -1}, {"skipped", -1}, {"findings", nullptr}};
    }
    const json progress = json::parse(app_.WaitDone(), nullptr, false);
    EXPECT_EQ(progress.value("done", false), true) << progress.dump();
    return json::parse(HttpGet(app_.Port(), "/api/results").body, nullptr, false);
  }

  // The scan that just ended left nothing open, and the next one works.
  void ExpectCleanAfterwards(const std::string& what) {
    const int fds = testing::WaitForFdCount(app_.Pid(), baseFds_);
    std::printf("%s: open descriptors %d before, %d after\n", what.c_str(), baseFds_, fds);
    EXPECT_EQ(fds, baseFds_) << what << ": open descriptors now\n"
                             << testing::DescribeFds(app_.Pid());
    ExpectControlScanWorks();
  }

  void ExpectControlScanWorks() {
    const json res = ScanToEnd(FsBody(control_.Path()));
    EXPECT_EQ(res["scanned"], 1) << res.dump();
    EXPECT_EQ(res["skipped"], 0) << res.dump();
    EXPECT_EQ(SourcesOf(res), std::set<std::string>{control_ / "c.txt"}) << res.dump();
  }

  ScannerProcess app_;

 private:
  TempDir control_;
  int baseFds_ = -1;
};

// FIFOs (one that no one ever writes to), links to endless devices, a link
// to itself and a link to its own folder: all passed over, none waited on.
TEST_F(FolderProcessFaultsTest, SpecialEntries) {
  TempDir t;
  const std::string root = t.MakeDir("tree");
  t.Write("tree/ok.txt", kOneFinding);
  ASSERT_EQ(mkfifo((t / "tree/fifo").c_str(), 0644), 0);
  struct Link {
    const char* name;
    const char* target;
  } links[] = {
      {"tree/zero", "/dev/zero"}, {"tree/random", "/dev/urandom"}, {"tree/self", "self"},
      {"tree/up", "."},           {"tree/to-fifo", "fifo"},        {"tree/sub/loop", "../sub"},
  };
  for (const Link& l : links) {
    std::filesystem::create_directories(std::filesystem::path(t / l.name).parent_path());
    ASSERT_EQ(symlink(l.target, (t / l.name).c_str()), 0) << l.name;
  }
  const json res = ScanToEnd(FsBody(root));
  EXPECT_EQ(res["error"], "");
  EXPECT_EQ(res["scanned"], 1) << res.dump();
  EXPECT_EQ(res["skipped"], 7) << res.dump();  // the FIFO and the six links
  EXPECT_EQ(SourcesOf(res), std::set<std::string>{t / "tree/ok.txt"});
  ExpectCleanAfterwards("special entries");
}

// 2,100 folders deep: past 2,000 levels the path is just short of the
// longest one allowed, and the file there is found; the first folder that no
// path can name is one skipped item.
TEST_F(FolderProcessFaultsTest, VeryDeepTree) {
  testing::DeepTreeDir deep;
  const std::string& root = deep.Path();
  ASSERT_NO_FATAL_FAILURE(testing::MakeDeepChain(
      root, 2100, {{100, std::string(kOneFinding)}, {2000, std::string(kOneFinding)}}));
  std::string level100 = root, level2000 = root;
  for (int i = 0; i < 2000; ++i) (i < 100 ? level100 : level2000) += "/d";
  level2000.insert(root.size(), level100.substr(root.size()));
  const json res = ScanToEnd(FsBody(root));
  EXPECT_EQ(res["error"], "");
  EXPECT_EQ(res["scanned"], 2) << res.dump().substr(0, 300);
  EXPECT_EQ(res["skipped"], 1) << res.dump().substr(0, 300);
  EXPECT_EQ(SourcesOf(res), (std::set<std::string>{level100 + "/f.txt", level2000 + "/f.txt"}));
  ExpectCleanAfterwards("deep tree");
}

// Once the folder is listed, the files the workers have not reached yet are
// deleted, replaced by folders, FIFOs or other content while the scan runs.
// However the two interleave, every listed file ends in one counter, and
// every file counted as scanned gave its one finding.
TEST_F(FolderProcessFaultsTest, FilesChangedWhileTheScanRuns) {
  constexpr int kFiles = 2000;
  TempDir t;
  const std::string root = t.MakeDir("flat");
  std::vector<std::string> paths;
  const std::string content = std::string(kOneFinding) + std::string(16 << 10, 'x') + "\n";
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "flat/f%04d", i);
    paths.push_back(t.Write(name, content));
  }
  ASSERT_EQ(HttpPost(app_.Port(), "/api/scan/fs", FsBody(root)).status, 200);
  // Any file counted means the folder was listed: from then on every file
  // in it is queued, whatever happens to it.
  for (int i = 0; i < 100000; ++i) {
    const json p = json::parse(HttpGet(app_.Port(), "/api/progress").body, nullptr, false);
    if (p.value("scanned", 0) + p.value("skipped", 0) > 0 || p.value("done", false)) break;
  }
  for (int i = kFiles - 1; i >= kFiles / 2; --i) {
    const std::string& p = paths[static_cast<std::size_t>(i)];
    switch (i % 4) {
      case 0:
        unlink(p.c_str());
        break;
      case 1:
        unlink(p.c_str());
        mkdir(p.c_str(), 0755);
        break;
      case 2:
        unlink(p.c_str());
        mkfifo(p.c_str(), 0644);
        break;
      case 3:
        t.Write(p.substr(t.Path().size() + 1) + ".new", "other cd@x.io\n");
        rename((p + ".new").c_str(), p.c_str());
        break;
    }
  }
  const json progress = json::parse(app_.WaitDone(), nullptr, false);
  EXPECT_EQ(progress["done"], true);
  EXPECT_EQ(progress["error"], "");
  EXPECT_EQ(progress["scanned"].get<int>() + progress["skipped"].get<int>(), kFiles)
      << progress.dump();
  EXPECT_EQ(progress["findings"], progress["scanned"]) << progress.dump();
  std::printf("files changed during the scan: %d scanned, %d skipped of %d\n",
              progress["scanned"].get<int>(), progress["skipped"].get<int>(), kFiles);
  ExpectCleanAfterwards("files changed during the scan");
}

// One 200 MB line with an address near its end, scanned with a 300 MiB
// limit: found, with memory about the size of the file.
TEST_F(FolderProcessFaultsTest, HugeFileWithoutLineFeeds) {
  constexpr std::size_t kChunk = 1 << 20;
  constexpr int kChunks = 200;
  TempDir t;
  const std::string root = t.MakeDir("big");
  {
    std::ofstream out(t / "big/one-line.txt", std::ios::binary);
    std::string chunk;
    while (chunk.size() < kChunk) chunk += "abcdefghij klmnopqrst ";
    chunk.resize(kChunk);
    for (int i = 0; i < kChunks; ++i) out.write(chunk.data(), kChunk);
    out << " mail ab@x.io end";
    ASSERT_TRUE(out.good());
  }
  const int64_t fileKiB = static_cast<int64_t>(kChunks) * kChunk / 1024;
  const int64_t startKiB = testing::ProcStatusKiB(app_.Pid(), "VmHWM");
  const auto t0 = std::chrono::steady_clock::now();
  const json res = ScanToEnd(FsBody(root, ",\"maxMB\":300"));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const int64_t peakKiB = testing::ProcStatusKiB(app_.Pid(), "VmHWM");
  EXPECT_EQ(res["error"], "");
  EXPECT_EQ(res["scanned"], 1) << res.dump();
  ASSERT_TRUE(res["findings"].is_array()) << res.dump();
  ASSERT_EQ(res["findings"].size(), 1u);
  EXPECT_EQ(res["findings"][0]["type"], "EMAIL");
  EXPECT_EQ(res["findings"][0]["location"], "line 1");
  std::printf("one line of %lld KiB: scanned in %.1f s; peak RSS %lld KiB (before %lld KiB)\n",
              static_cast<long long>(fileKiB), seconds, static_cast<long long>(peakKiB),
              static_cast<long long>(startKiB));
  // The file is held once; a second copy of it would pass this bound.
  if (!testing::kSanitizedBuild) {
    EXPECT_LT(peakKiB - startKiB, fileKiB * 3 / 2)
        << "peak " << peakKiB << " KiB, before " << startKiB << " KiB";
  }
  ExpectCleanAfterwards("huge line");
}

}  // namespace
}  // namespace kestrune
