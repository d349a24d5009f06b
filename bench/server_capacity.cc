// How the server answers while a crowd holds connections open: starts the
// scanner executable, times fresh requests (progress, results, the page, in
// turn) on the quiet server as the reference, then opens the crowd (idle
// keep-alive connections, clients sending their header a byte a second,
// clients that send nothing) and times the same requests again.
//
//   server_capacity_bench SCANNER_EXECUTABLE [--requests N] [--idle N]
//                         [--drip N] [--silent N]
//
// Prints a table, and "@key value" lines for scripts.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scanner.h"
#include "support/connection_load.h"
#include "support/http_client.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timings {
  std::vector<double> ms;  // of the answered requests, sorted
  int failed = 0;
  double Quantile(double q) const {
    if (ms.empty()) return 0;
    const auto at = static_cast<std::size_t>(std::lround(q * static_cast<double>(ms.size() - 1)));
    return ms[std::min(at, ms.size() - 1)];
  }
};

// Times n fresh requests, one at a time, each on a new connection.
Timings TimeRequests(int port, int n) {
  const char* const targets[] = {"/api/progress", "/api/results", "/"};
  Timings t;
  for (int i = 0; i < n; ++i) {
    const Clock::time_point start = Clock::now();
    const kestrune::testing::HttpReply r = kestrune::testing::HttpGet(port, targets[i % 3]);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (r.status == 200) {
      t.ms.push_back(ms);
    } else {
      ++t.failed;
    }
  }
  std::sort(t.ms.begin(), t.ms.end());
  return t;
}

int Flag(int argc, char** argv, const std::string& name, int fallback) {
  for (int i = 2; i + 1 < argc; ++i) {
    if (argv[i] == name) return std::max(0, std::atoi(argv[i + 1]));
  }
  return fallback;
}

void PrintRow(const char* what, const Timings& t) {
  std::printf("  %-34s p50 %8.2f ms   p99 %8.2f ms   max %8.2f ms   failed %d\n", what,
              t.Quantile(0.5), t.Quantile(0.99), t.ms.empty() ? 0.0 : t.ms.back(), t.failed);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: server_capacity_bench SCANNER_EXECUTABLE [--requests N] [--idle N] "
                 "[--drip N] [--silent N]\n");
    return 2;
  }
  const int requests = std::max(1, Flag(argc, argv, "--requests", 100));
  kestrune::testing::ConnectionLoad::Counts counts;
  counts.idle = Flag(argc, argv, "--idle", counts.idle);
  counts.drip = Flag(argc, argv, "--drip", counts.drip);
  counts.silent = Flag(argc, argv, "--silent", counts.silent);
  kestrune::testing::RaiseOwnDescriptorLimit();

  kestrune::bench::Scanner scanner;
  const int port = scanner.Start(argv[1]) ? scanner.Port() : 0;
  if (port == 0) {
    std::fprintf(stderr, "server_capacity_bench: %s did not start serving\n", argv[1]);
    return 1;
  }
  TimeRequests(port, 10);  // warm up
  const Timings quiet = TimeRequests(port, requests);
  const double rssBefore = scanner.ResidentMegabytes();
  const Clock::time_point start = Clock::now();
  kestrune::testing::ConnectionLoad crowd(port, counts);
  const double openSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!crowd.Ok()) std::printf("  opening the crowd failed: %s\n", crowd.Error().c_str());
  const Timings loaded = TimeRequests(port, requests);
  const double rssAfter = scanner.ResidentMegabytes();
  const int stillOpen = crowd.IdleStillOpen();

  std::printf("server capacity of %s on port %d, %d fresh requests each:\n", argv[1], port,
              requests);
  PrintRow("quiet server (reference)", quiet);
  char what[96];
  std::snprintf(what, sizeof what, "with %d idle, %d dripping, %d silent", counts.idle, counts.drip,
                counts.silent);
  PrintRow(what, loaded);
  const double ratio = quiet.Quantile(0.99) > 0 ? loaded.Quantile(0.99) / quiet.Quantile(0.99) : 0;
  std::printf("  p99 with the crowd / p99 quiet: %.1fx\n", ratio);
  std::printf("  crowd opened in %.2f s; idle connections still open afterwards: %d of %d\n",
              openSeconds, stillOpen, counts.idle);
  std::printf("  resident memory: %.1f MB before the crowd, %.1f MB with it (+%.1f MB)\n",
              rssBefore, rssAfter, rssAfter - rssBefore);
  std::printf("@quiet_p50_ms %.3f\n@quiet_p99_ms %.3f\n@loaded_p50_ms %.3f\n@loaded_p99_ms %.3f\n",
              quiet.Quantile(0.5), quiet.Quantile(0.99), loaded.Quantile(0.5),
              loaded.Quantile(0.99));
  std::printf("@loaded_failed %d\n@rss_growth_mb %.1f\n@p99_ratio %.2f\n", loaded.failed,
              rssAfter - rssBefore, ratio);
  return 0;
}
