// A whole folder scan through the executable, timed against `cat` over the
// same tree: starts the built scanner on a loopback port (with a stand-in
// browser opener, so no browser starts), posts a folder scan of the corpus,
// polls progress until the job is done, and reads the process's peak memory.
//
//   folder_scan_bench SCANNER_EXECUTABLE CORPUS_DIR [--rounds N]
//
// Prints a table, and "@key value" lines for scripts.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "support/http_client.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

/// A temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "kestrune-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

/// The scanner process: stopped (SIGTERM, then waited for) when this goes.
class Scanner {
 public:
  Scanner() = default;
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;
  ~Scanner() {
    if (out_ >= 0) close(out_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }

  /// Starts program with PATH led by binDir; false when it cannot start.
  bool Start(const std::string& program, const fs::path& binDir) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string_view(*e).substr(0, 5) != "PATH=") env.emplace_back(*e);
    }
    const char* path = std::getenv("PATH");
    env.push_back("PATH=" + binDir.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};
    const int rc = posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    out_ = fds[0];
    if (rc != 0) pid_ = 0;
    return rc == 0;
  }

  /// The port from the "UI: http://127.0.0.1:PORT" line, or 0 after 10 s.
  int Port() {
    std::string seen;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      const std::size_t at = seen.find("UI: http://127.0.0.1:");
      if (at != std::string::npos && seen.find(' ', at + 4) != std::string::npos) {
        return std::atoi(seen.c_str() + at + 21);
      }
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) return 0;
      seen.append(buf, static_cast<std::size_t>(n));
    }
    return 0;
  }

  /// Processor time used so far, in seconds (user and system).
  double CpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i) fields >> skip;  // fields 3 to 13
    double user = 0, sys = 0;
    fields >> user >> sys;  // fields 14 and 15, in clock ticks
    return (user + sys) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

  /// Peak resident memory so far, in MB.
  double PeakMegabytes() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
    }
    return 0;
  }

 private:
  pid_t pid_ = 0;
  int out_ = -1;
};

struct ScanRound {
  double wall = 0, cpu = 0;
  nlohmann::json progress;
};

/// One folder scan of root through the API, timed from the request to done.
bool ScanOnce(int port, Scanner& scanner, const std::string& root, ScanRound& r) {
  const nlohmann::json body = {{"path", root}, {"cards", true}, {"pii", true}};
  const double cpuStart = scanner.CpuSeconds();
  const auto start = Clock::now();
  const auto started = kestrune::testing::HttpPost(port, "/api/scan/fs", body.dump());
  if (started.status != 200) return false;
  for (;;) {
    const auto p = kestrune::testing::HttpGet(port, "/api/progress");
    if (p.status != 200) return false;
    r.progress = nlohmann::json::parse(p.body, nullptr, false);
    if (r.progress.is_object() && r.progress.value("done", false)) break;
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
  const std::string root = fs::absolute(argv[2]).lexically_normal().string();
  const int rounds =
      argc > 4 && std::string(argv[3]) == "--rounds" ? std::max(1, std::atoi(argv[4])) : 3;
  const double mb = TreeMegabytes(root);

  TempDir tmp;
  const fs::path bin = tmp.Path() / "bin";
  fs::create_directories(bin);
  {
    std::ofstream opener(bin / "xdg-open");
    opener << "#!/bin/sh\nexit 0\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);

  Scanner scanner;
  const int port = scanner.Start(program, bin) ? scanner.Port() : 0;
  if (port == 0) {
    std::fprintf(stderr, "folder_scan_bench: %s did not start serving\n", program.c_str());
    return 1;
  }

  std::vector<ScanRound> scans;
  std::vector<kestrune::bench::ChildTimes> cats;
  for (int i = 0; i < rounds; ++i) {
    cats.push_back(
        kestrune::bench::RunChild({"find", root, "-type", "f", "-exec", "cat", "{}", "+"}));
    ScanRound r;
    if (!ScanOnce(port, scanner, root, r)) {
      std::fprintf(stderr, "folder_scan_bench: the scan request failed\n");
      return 1;
    }
    scans.push_back(r);
  }
  const auto best = std::min_element(scans.begin(), scans.end(),
                                     [](const auto& a, const auto& b) { return a.wall < b.wall; });
  const auto bestCat = std::min_element(
      cats.begin(), cats.end(), [](const auto& a, const auto& b) { return a.wall < b.wall; });
  const nlohmann::json& p = best->progress;
  std::printf("folder scan of %s (%.1f MB) through %s on port %d, best of %d:\n", root.c_str(), mb,
              program.c_str(), port, rounds);
  std::printf("  %-40s %8.2f s  %8.0f MB/s   (%.2f s of processor time)\n",
              "scan, POST /api/scan/fs until done", best->wall, mb / best->wall, best->cpu);
  std::printf("  %-40s %8.2f s  %8.0f MB/s   (%.2f s of processor time)\n", "cat of every file",
              bestCat->wall, mb / bestCat->wall, bestCat->Cpu());
  std::printf("  scan time / cat time: %.1fx\n", best->wall / bestCat->wall);
  std::printf("  files scanned %s, skipped %s, findings recorded %s (truncated %s)\n",
              p.value("scanned", nlohmann::json()).dump().c_str(),
              p.value("skipped", nlohmann::json()).dump().c_str(),
              p.value("findings", nlohmann::json()).dump().c_str(),
              p.value("truncated", nlohmann::json()).dump().c_str());
  const double peak = scanner.PeakMegabytes();
  std::printf("  peak resident memory of the scanner process: %.0f MB\n", peak);
  std::printf("@scan_wall %.3f\n@scan_cpu %.3f\n@cat_wall %.3f\n@scan_peak_mb %.0f\n", best->wall,
              best->cpu, bestCat->wall, peak);
  return 0;
}
