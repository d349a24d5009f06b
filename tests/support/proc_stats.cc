/*
 * Reads status fields, processor time and open descriptors of a process from its /proc entries,
 * afresh on each call. The descriptor functions rest on one directory walk, and two of them repeat
 * it over time: one keeps the smallest count, the other stops at a target.
 */
#include "support/proc_stats.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace kestrune::testing {

int64_t ProcStatusKiB(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  // The colon makes the whole name match, so a field that merely starts with it is passed over.
  const std::string prefix = field + ":";
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) {
      return std::strtoll(line.c_str() + prefix.size(), nullptr, 10);
    }
  }
  return -1;
}

double ProcessCpuSeconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return -1;
  // The command name stands in parentheses and may itself hold spaces or ')', so only the last ')'
  // marks its end; field 3 begins two characters later.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;  // fields 3 to 13
  double user = 0, sys = 0;
  fields >> user >> sys;  // fields 14 and 15, in clock ticks
  return (user + sys) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

namespace {

template <class Fn>
int ForEachFd(int pid, Fn fn) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return -1;
  int n = 0;
  while (const dirent* e = readdir(d)) {
    // Skips "." and ".."; when pid is the calling process, the descriptor that opendir holds is
    // counted too.
    if (e->d_name[0] == '.') continue;
    ++n;
    fn(dir + "/" + e->d_name);
  }
  closedir(d);
  return n;
}

}  // namespace

int OpenFdCount(int pid) {
  return ForEachFd(pid, [](const std::string&) {});
}

std::string DescribeFds(int pid) {
  std::string out;
  ForEachFd(pid, [&](const std::string& path) {
    char target[512];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    out += path.substr(path.rfind('/') + 1) + " -> " +
           (n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?") + "\n";
  });
  return out;
}

int SettledFdCount(int pid) {
  int least = OpenFdCount(pid);
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int n = OpenFdCount(pid);
    // A failed count of -1 never replaces a real one, but a real one replaces an initial -1.
    if (n >= 0 && (least < 0 || n < least)) least = n;
  }
  return least;
}

int WaitForFdCount(int pid, int want) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int n = OpenFdCount(pid);
  // A failed count (-1) also ends the wait when want is 0 or more.
  while (n > want && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    n = OpenFdCount(pid);
  }
  return n;
}

}  // namespace kestrune::testing
