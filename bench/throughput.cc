// Throughput of the line and text scanner on a folder of files, in one run:
// the fast scanner and the reference on one and two threads, on the same files
// held in memory, and ripgrep searching the same folder for the bare union of
// the ten detector patterns (no validation, no extraction) as an outside
// anchor. Checks that both scanners give the same findings.
//
//   scanner_throughput CORPUS_DIR [--rounds N] [--reference-rounds N] [--rg PROGRAM]
//
// Prints a table and the ratios, and "@key value" lines for scripts.

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "detect/patterns.h"
#include "detect/prepass.h"
#include "detect/reference_scanner.h"
#include "detect/scanner.h"

namespace {

using kestrune::Finding;
using kestrune::FindingSink;
using kestrune::Options;
using ScanTextFn = void (*)(std::string_view, const std::string&, Options, const FindingSink&);

constexpr std::uintmax_t kSizeLimit = 10u << 20;  // the folder scanner's default

struct File {
  std::string path;
  std::string content;
};

/// The files a folder scan with the default limit would hand to ScanText:
/// not empty, at most 10 MiB, no zero byte in the first 512 bytes.
std::vector<File> LoadCorpus(const std::filesystem::path& root, std::uint64_t& bytes) {
  std::vector<File> files;
  bytes = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || e.file_size() == 0 || e.file_size() > kSizeLimit) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string content = ss.str();
    if (content.substr(0, 512).find('\0') != std::string::npos) continue;
    bytes += content.size();
    files.push_back({e.path().string(), std::move(content)});
  }
  std::sort(files.begin(), files.end(),
            [](const File& a, const File& b) { return a.path < b.path; });
  return files;
}

/// Count and FNV-1a hash of a file's findings, every field in order.
struct Tally {
  std::uint64_t count = 0;
  std::uint64_t hash = 1469598103934665603ull;
  void Add(const Finding& f) {
    ++count;
    for (const std::string* s : {&f.source, &f.location, &f.type, &f.detail, &f.masked}) {
      for (unsigned char c : *s) hash = (hash ^ c) * 1099511628211ull;
      hash = (hash ^ 0xff) * 1099511628211ull;
    }
    hash = (hash ^ (f.critical ? 1 : 2)) * 1099511628211ull;
  }
  bool operator==(const Tally&) const = default;
};

struct RunResult {
  double seconds = 0;          // wall clock
  double cpuSeconds = 0;       // processor time of all scanning threads together
  std::vector<Tally> tallies;  // per file
};

/// Scans every file on `threads` threads, handing each finding to a sink that
/// does what a scan job's does once its caps are reached: take a lock, count,
/// and let the finding go. With `verify`, tallies every finding instead.
RunResult RunScanner(ScanTextFn scan, const std::vector<File>& files, int threads,
                     bool verify = false) {
  RunResult r;
  r.tallies.resize(files.size());
  std::atomic<std::size_t> next{0};
  std::atomic<double> cpu{0};
  std::mutex mu;
  const Options both{.cards = true, .pii = true};
  auto worker = [&] {
    const double cpuStart = kestrune::bench::ThreadCpuSeconds();
    for (std::size_t i = next++; i < files.size(); i = next++) {
      Tally& t = r.tallies[i];
      if (verify) {
        scan(files[i].content, files[i].path, both, [&t](Finding f) { t.Add(f); });
      } else {
        scan(files[i].content, files[i].path, both, [&t, &mu](Finding) {
          std::lock_guard<std::mutex> lock(mu);
          ++t.count;
        });
      }
    }
    cpu.fetch_add(kestrune::bench::ThreadCpuSeconds() - cpuStart);
  };
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.cpuSeconds = cpu;
  return r;
}

struct NullSink final : kestrune::PrepassSink {
  std::uint64_t blocks = 0;
  void OnBlock(std::size_t, const kestrune::EventMasks&, const kestrune::LineFeeds&) override {
    ++blocks;
  }
};

/// The pre-pass alone, as ScanText runs it, over every file on one thread.
RunResult RunPrepass(const std::vector<File>& files, std::uint64_t& markedBlocks) {
  NullSink sink;
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = kestrune::bench::ThreadCpuSeconds();
  for (const File& f : files) {
    kestrune::RunPrepass(f.content.data(), f.content.size(),
                         kestrune::PrepassMode{{true, true}, true, true}, sink);
  }
  markedBlocks = sink.blocks;
  RunResult r;
  r.cpuSeconds = kestrune::bench::ThreadCpuSeconds() - cpuStart;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

/// Times of several rounds of one contender; the best counts.
struct Series {
  std::vector<double> wall, cpu;
  void Add(const RunResult& r) {
    wall.push_back(r.seconds);
    cpu.push_back(r.cpuSeconds);
  }
  static double Least(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
  }
  static double Most(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }
};

/// Where the fast scanner's time goes: its processor time per folder of the
/// corpus (each kind of file lives in its own folder), best of `rounds`.
void PrintBreakdown(const std::vector<File>& files, const std::string& root, int rounds) {
  struct Kind {
    double bytes = 0, seconds = 1e300;
    std::uint64_t findings = 0;
  };
  std::map<std::string, Kind> kinds;
  const Options both{.cards = true, .pii = true};
  for (int round = 0; round < rounds; ++round) {
    std::map<std::string, double> seconds;
    for (const File& f : files) {
      const std::string kind =
          std::filesystem::path(f.path).lexically_relative(root).parent_path().string();
      std::uint64_t n = 0;
      const double start = kestrune::bench::ThreadCpuSeconds();
      kestrune::ScanText(f.content, f.path, both, [&n](Finding) { ++n; });
      seconds[kind] += kestrune::bench::ThreadCpuSeconds() - start;
      if (round == 0) {
        kinds[kind].bytes += static_cast<double>(f.content.size());
        kinds[kind].findings += n;
      }
    }
    for (const auto& [kind, s] : seconds) kinds[kind].seconds = std::min(kinds[kind].seconds, s);
  }
  double bytes = 0, seconds = 0;
  for (const auto& [kind, k] : kinds) {
    bytes += k.bytes;
    seconds += k.seconds;
  }
  std::printf(
      "\n  where the fast scanner's time goes, by kind of file (processor time, 1 thread):\n");
  std::printf("  %-20s %8s %8s %10s %14s\n", "folder", "bytes", "time", "cpu MB/s", "findings/MB");
  for (const auto& [kind, k] : kinds) {
    std::printf("  %-20s %7.1f%% %7.1f%% %10.0f %14.0f\n", kind.c_str(), 100 * k.bytes / bytes,
                100 * k.seconds / seconds, k.bytes / k.seconds / 1e6,
                static_cast<double>(k.findings) / (k.bytes / 1e6));
  }
}

/// Total size of the regular files under root: what ripgrep reads.
double TreeMegabytes(const std::filesystem::path& root) {
  std::uintmax_t bytes = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) bytes += e.file_size();
  }
  return static_cast<double>(bytes) / 1e6;
}

/// ripgrep counting, in every file under root, the lines (or with
/// `everyMatch` the matches) of the union of the ten detector patterns: the
/// search that finds every candidate and checks nothing.
std::vector<std::string> Ripgrep(const std::string& program, const std::string& root, int threads,
                                 bool everyMatch) {
  std::vector<std::string> argv = {program,       everyMatch ? "--count-matches" : "--count",
                                   "--no-ignore", "--no-messages",
                                   "--threads",   std::to_string(threads)};
  for (const re2::RE2* re :
       {&kestrune::kCardCandidatePattern, &kestrune::kTrack1Pattern, &kestrune::kTrack2Pattern,
        &kestrune::kCardKeywordPattern, &kestrune::kEmailPattern, &kestrune::kPhonePattern,
        &kestrune::kAadhaarPattern, &kestrune::kTaxPanPattern, &kestrune::kPassportNoPattern,
        &kestrune::kPassportWordPattern}) {
    argv.push_back("-e");
    argv.push_back(re->pattern());
  }
  argv.push_back(root);
  return argv;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: scanner_throughput CORPUS_DIR [--rounds N] [--reference-rounds N] "
                 "[--rg PROGRAM]\n");
    return 2;
  }
  int rounds = 5, referenceRounds = 2;
  std::string rg = "rg";
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    if (a == "--reference-rounds") referenceRounds = std::max(1, std::atoi(argv[i + 1]));
    if (a == "--rg") rg = argv[i + 1];
  }
  std::uint64_t bytes = 0;
  const std::vector<File> files = LoadCorpus(argv[1], bytes);
  const double mb = static_cast<double>(bytes) / 1e6;
  const double treeMb = TreeMegabytes(argv[1]);
  std::printf("corpus: %s, %.1f MB in all; %zu files to scan (%.1f MB) as a folder scan would\n",
              argv[1], treeMb, files.size(), mb);

  // Every finding of both, compared field by field (through a hash per file).
  const RunResult fastResult = RunScanner(kestrune::ScanText, files, 1, true);
  const RunResult refResult = RunScanner(kestrune::ScanTextReference, files, 1, true);
  std::uint64_t findings = 0;
  for (const Tally& t : refResult.tallies) findings += t.count;
  const bool identical = fastResult.tallies == refResult.tallies;

  // Rounds interleave the contenders, so that load from other processes falls
  // on all of them alike; the best round of each counts.
  Series fast1, fast2, ref1, ref2, pre, rg1, rg2, rgAll1;
  std::uint64_t markedBlocks = 0;
  bool rgRan = true;
  const auto addChild = [&](Series& s, const std::vector<std::string>& args) {
    const kestrune::bench::ChildTimes t = kestrune::bench::RunChild(args);
    if (t.status != 0 && t.status != 1) rgRan = false;  // 1: no match anywhere
    s.wall.push_back(t.wall);
    s.cpu.push_back(t.Cpu());
  };
  for (int round = 0; round < rounds; ++round) {
    fast1.Add(RunScanner(kestrune::ScanText, files, 1));
    addChild(rg1, Ripgrep(rg, argv[1], 1, false));
    fast2.Add(RunScanner(kestrune::ScanText, files, 2));
    addChild(rg2, Ripgrep(rg, argv[1], 2, false));
    pre.Add(RunPrepass(files, markedBlocks));
    addChild(rgAll1, Ripgrep(rg, argv[1], 1, true));
    if (round < referenceRounds) {
      ref1.Add(RunScanner(kestrune::ScanTextReference, files, 1));
      ref2.Add(RunScanner(kestrune::ScanTextReference, files, 2));
    }
  }

  // Wall-clock rates show what a user waits for; processor-time rates (MB per
  // second of processor time: of the scanning threads, or user and system time
  // of ripgrep) stay steady when other processes share the machine.
  std::printf("\n  %-44s %10s %10s %10s\n", "", "wall MB/s", "(worst)", "cpu MB/s");
  const auto row = [&](const char* name, const Series& s, double size, const char* key) {
    std::printf("  %-44s %10.0f %10.0f %10.0f   %zu rounds\n", name, size / Series::Least(s.wall),
                size / Series::Most(s.wall), size / Series::Least(s.cpu), s.wall.size());
    std::printf("@%s_wall %.1f\n@%s_cpu %.1f\n", key, size / Series::Least(s.wall), key,
                size / Series::Least(s.cpu));
  };
  row("fast scanner, 1 thread", fast1, mb, "fast1");
  row("fast scanner, 2 threads", fast2, mb, "fast2");
  row("reference scanner, 1 thread", ref1, mb, "ref1");
  row("reference scanner, 2 threads", ref2, mb, "ref2");
  row("ripgrep --count, 1 thread", rg1, treeMb, "rg1");
  row("ripgrep --count, 2 threads", rg2, treeMb, "rg2");
  row("ripgrep --count-matches, 1 thread", rgAll1, treeMb, "rgall1");
  row("pre-pass alone, 1 thread", pre, mb, "prepass");
  if (!rgRan) std::printf("  (ripgrep did not run: its rates are meaningless)\n");

  const auto ratio = [](const Series& a, double sa, const Series& b, double sb, bool cpu) {
    const double ra = sa / Series::Least(cpu ? a.cpu : a.wall);
    const double rb = sb / Series::Least(cpu ? b.cpu : b.wall);
    return ra / rb;
  };
  std::printf("\n  ratios of rates                                 wall        cpu\n");
  std::printf("  fast / reference, 1 thread                  %8.1fx  %8.1fx\n",
              ratio(fast1, mb, ref1, mb, false), ratio(fast1, mb, ref1, mb, true));
  std::printf("  fast / reference, 2 threads                 %8.1fx  %8.1fx\n",
              ratio(fast2, mb, ref2, mb, false), ratio(fast2, mb, ref2, mb, true));
  std::printf("  fast / ripgrep --count, 1 thread            %8.2fx  %8.2fx\n",
              ratio(fast1, mb, rg1, treeMb, false), ratio(fast1, mb, rg1, treeMb, true));
  std::printf("  fast / ripgrep --count, 2 threads           %8.2fx  %8.2fx\n",
              ratio(fast2, mb, rg2, treeMb, false), ratio(fast2, mb, rg2, treeMb, true));
  std::printf("  fast / ripgrep --count-matches, 1 thread    %8.2fx  %8.2fx\n",
              ratio(fast1, mb, rgAll1, treeMb, false), ratio(fast1, mb, rgAll1, treeMb, true));

  PrintBreakdown(files, argv[1], std::min(rounds, 3));

  const double totalBlocks = static_cast<double>(bytes) / 64;
  std::printf("\n  blocks with a mark that can lead to a finding: %.1f %%\n",
              100.0 * static_cast<double>(markedBlocks) / totalBlocks);
  std::printf("  processor time of the fast scanner spent in the pre-pass: %.0f %%\n",
              100.0 * Series::Least(pre.cpu) / Series::Least(fast1.cpu));
  std::printf("  findings: %llu, fast and reference identical: %s\n",
              static_cast<unsigned long long>(findings), identical ? "yes" : "NO");
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("  peak resident memory of this process (all files held in memory): %.0f MB\n",
              static_cast<double>(usage.ru_maxrss) / 1024);
  std::printf("@identical %d\n@findings %llu\n@mb %.1f\n", identical ? 1 : 0,
              static_cast<unsigned long long>(findings), mb);
  return identical ? 0 : 1;
}
