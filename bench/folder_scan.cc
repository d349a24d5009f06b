// A whole folder scan through the executable, timed against `cat` over the
// same tree: starts the built scanner on a loopback port (with a stand-in
// browser opener, so no browser starts), posts a folder scan of the corpus,
// polls progress until the job is done, and reads the process's peak memory.
//
//   folder_scan_bench SCANNER_EXECUTABLE CORPUS_DIR [--rounds N]
//
// Prints a table, and "@key value" lines for scripts.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "scanner.h"
#include "support/http_client.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kestrune::bench::Scanner;

struct ScanRound {
  double wall = 0, cpu = 0;
  nlohmann::json progress;
};

/// One folder scan of root through the API, timed from the request to done.
bool ScanOnce(int port, Scanner& scanner, const std::string& root, ScanRound& r) {
  const nlohmann::json body = {{"path", root}, {"cards", true}, {"pii", true}};
  // Processor time is read as a difference, because the scanner process lives through all rounds
  // and its total keeps growing.
  const double cpuStart = scanner.CpuSeconds();
  const auto start = Clock::now();
  const auto started = kestrune::testing::HttpPost(port, "/api/scan/fs", body.dump());
  if (started.status != 200) return false;
  // The loop ends when the job reports done or a reply is not 200; there is no time limit.
  for (;;) {
    const auto p = kestrune::testing::HttpGet(port, "/api/progress");
    if (p.status != 200) return false;
    // With exceptions turned off, a body that does not parse becomes a discarded value. That is
    // not an object, so the loop simply asks again.
    r.progress = nlohmann::json::parse(p.body, nullptr, false);
    if (r.progress.is_object() && r.progress.value("done", false)) break;
    // The pause keeps polling from taking much processor time. In return, the measured wall time
    // can run past the real end by about one pause and one request.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  r.wall = std::chrono::duration<double>(Clock::now() - start).count();
  r.cpu = scanner.CpuSeconds() - cpuStart;
  return true;
}

double TreeMegabytes(const fs::path& root) {
  std::uintmax_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) bytes += e.file_size();
  }
  return static_cast<double>(bytes) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: folder_scan_bench SCANNER_EXECUTABLE CORPUS_DIR [--rounds N]\n");
    return 2;
  }
  const std::string program = fs::absolute(argv[1]).string();
  // An absolute path means the same folder to the scanner whatever its working directory is.
  const std::string root = fs::absolute(argv[2]).lexically_normal().string();
  // The option is read only as the third argument. "--rounds 0" or a word that is not a number
  // becomes 1, so there is always a round to choose from below.
  const int rounds =
      argc > 4 && std::string(argv[3]) == "--rounds" ? std::max(1, std::atoi(argv[4])) : 3;
  const double mb = TreeMegabytes(root);

  Scanner scanner;
  // Port 0 stands for any failed start, so one check covers both a start that failed and a missing
  // port.
  const int port = scanner.Start(program) ? scanner.Port() : 0;
  if (port == 0) {
    std::fprintf(stderr, "folder_scan_bench: %s did not start serving\n", program.c_str());
    return 1;
  }

  std::vector<ScanRound> scans;
  std::vector<kestrune::bench::ChildTimes> cats;
  // The cat run comes first in each round, so even the first scan follows a full read of the tree
  // and is not alone in paying for a cold file cache.
  for (int i = 0; i < rounds; ++i) {
    // The closing "+" hands many paths to one cat, so the time is spent on reading and not on
    // starting a process for each file.
    cats.push_back(
        kestrune::bench::RunChild({"find", root, "-type", "f", "-exec", "cat", "{}", "+"}));
    ScanRound r;
    if (!ScanOnce(port, scanner, root, r)) {
      std::fprintf(stderr, "folder_scan_bench: the scan request failed\n");
      return 1;
    }
    scans.push_back(r);
  }
  // The fastest scan and the fastest cat are chosen separately and may come from different rounds.
  // The shortest time is the one least disturbed by other work on the machine.
  const auto best = std::min_element(scans.begin(), scans.end(),
                                     [](const auto& a, const auto& b) { return a.wall < b.wall; });
  const auto bestCat = std::min_element(
      cats.begin(), cats.end(), [](const auto& a, const auto& b) { return a.wall < b.wall; });
  const nlohmann::json& p = best->progress;
  std::printf("folder scan of %s (%.1f MB) through %s on port %d, best of %d:\n", root.c_str(), mb,
              program.c_str(), port, rounds);
  // The rate uses decimal megabytes: 200 MB in 0.5 s prints as 400 MB/s.
  std::printf("  %-40s %8.2f s  %8.0f MB/s   (%.2f s of processor time)\n",
              "scan, POST /api/scan/fs until done", best->wall, mb / best->wall, best->cpu);
  std::printf("  %-40s %8.2f s  %8.0f MB/s   (%.2f s of processor time)\n", "cat of every file",
              bestCat->wall, mb / bestCat->wall, bestCat->Cpu());
  std::printf("  scan time / cat time: %.1fx\n", best->wall / bestCat->wall);
  // The null default together with dump prints a field of whatever type, and a missing one as
  // "null", without throwing.
  std::printf("  files scanned %s, skipped %s, findings recorded %s (truncated %s)\n",
              p.value("scanned", nlohmann::json()).dump().c_str(),
              p.value("skipped", nlohmann::json()).dump().c_str(),
              p.value("findings", nlohmann::json()).dump().c_str(),
              p.value("truncated", nlohmann::json()).dump().c_str());
  // Read after the last round, so the peak covers all scans and not just the best one.
  const double peak = scanner.PeakMegabytes();
  std::printf("  peak resident memory of the scanner process: %.0f MB\n", peak);
  std::printf("@scan_wall %.3f\n@scan_cpu %.3f\n@cat_wall %.3f\n@scan_peak_mb %.0f\n", best->wall,
              best->cpu, bestCat->wall, peak);
  return 0;
}
