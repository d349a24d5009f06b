/*
 * Starts a program with posix_spawnp, its output sent to /dev/null, and reaps that one child with
 * wait4, whose usage record gives the processor times, while a steady clock around both gives the
 * wall time.
 */
#include "child.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <chrono>

extern char** environ;

namespace kestrune::bench {
namespace {

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

struct FileActions {
  posix_spawn_file_actions_t fa;
  FileActions() { posix_spawn_file_actions_init(&fa); }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

}  // namespace

ChildTimes RunChild(const std::vector<std::string>& argv) {
  ChildTimes t;
  // A private copy, because the argument array needs writable strings. ptrs points into it, so
  // args must not change before the spawn.
  std::vector<std::string> args = argv;
  std::vector<char*> ptrs;
  for (std::string& a : args) ptrs.push_back(a.data());
  ptrs.push_back(nullptr);
  FileActions files;
  posix_spawn_file_actions_addopen(&files.fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files.fa, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, ptrs[0], &files.fa, nullptr, ptrs.data(), environ) != 0) return t;
  int status = 0;
  rusage usage{};
  // A signal can interrupt the wait; without the retry the child would stay unreaped and its times
  // zero.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.user = Seconds(usage.ru_utime);
  t.sys = Seconds(usage.ru_stime);
  // A child ended by a signal has no exit code and reports -1.
  t.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return t;
}

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace kestrune::bench
