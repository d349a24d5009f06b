/*
 * Runs a child process and measures it from outside. Start spawns it with its standard output on a
 * pipe, Port reads that pipe until the address line has come, and the measuring methods read the
 * child's files under /proc. All of them rest on pid_ and out_, so Start must have succeeded
 * first.
 */
#include "scanner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

extern char** environ;

namespace kestrune::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

Scanner::~Scanner() {
  // Closed before the wait, so that a child blocked on a full pipe fails its write instead of
  // hanging.
  if (out_ >= 0) close(out_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

bool Scanner::Start(const std::string& program) {
  const fs::path bin = fs::path(dir_.Path()) / "bin";
  fs::create_directories(bin);
  {
    std::ofstream opener(bin / "xdg-open");
    opener << "#!/bin/sh\nexit 0\n";
  }
  // A new file has no execute permission, and a PATH search would pass over it.
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);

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
  env.push_back("PATH=" + bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  std::vector<char*> envp;
  // Pointers are taken only once env is complete, since a growing vector moves its strings.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string arg0 = program;
  char* argv[] = {arg0.data(), nullptr};
  const int rc = posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // With the parent's write end closed, read can report end of file when the child exits.
  close(fds[1]);
  out_ = fds[0];
  // After a failed spawn pid_ is unspecified; 0 keeps the destructor from signalling anything.
  if (rc != 0) pid_ = 0;
  return rc == 0;
}

int Scanner::Port() {
  std::string seen;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    const std::size_t at = seen.find("UI: http://127.0.0.1:");
    // The space after the port shows that the number has arrived whole, as a read may end inside
    // it. The search starts at 4 to pass the space in "UI: ".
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

double Scanner::CpuSeconds() const {
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The program name, in parentheses, may itself hold spaces or parentheses, so counting starts
  // after the last one, at field 3.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;  // fields 3 to 13
  double user = 0, sys = 0;
  fields >> user >> sys;  // fields 14 and 15, in clock ticks
  return (user + sys) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double Scanner::StatusMegabytes(const std::string& field) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The kernel gives kB: "VmRSS: 20480 kB" returns 20. atof skips the blanks and stops at the
    // unit.
    if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + field.size()) / 1024;
  }
  return 0;
}

}  // namespace kestrune::bench
