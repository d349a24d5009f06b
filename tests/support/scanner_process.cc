#include "support/scanner_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/http_client.h"
#include "support/paths.h"

extern char** environ;

namespace kestrune::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Bounds the wait for the two start lines in Start, and the whole output of a run in
// RunScannerToExit.
constexpr auto kStartLimit = std::chrono::seconds(60);

// The stand-in opener: records its arguments atomically, nothing else.
void WriteOpener(const TempDir& dir) {
  const std::string record = dir / "opener.args";
  // The arguments go to a .tmp file that mv then renames, so WaitForOpener, which takes the file's
  // existence as its signal, cannot read a half-written one.
  const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + ".tmp'\nmv '" +
                             record + ".tmp' '" + record + "'\n";
  const std::string bin = dir.MakeDir("bin");
  const std::string path = dir.Write("bin/xdg-open", script);
  chmod(path.c_str(), 0755);
  (void)bin;
}

// Either pid and outFd are set, and the caller must reap the one and close the other, or pid is -1
// and error says why.
struct Spawned {
  int pid = -1;
  int outFd = -1;
  std::string error;
};

Spawned SpawnScanner(const TempDir& dir, const std::vector<std::string>& prefix,
                     const ScannerProcess::Options& options) {
  Spawned s;
  WriteOpener(dir);
  const std::string home = dir.MakeDir("home");
  std::vector<std::string> env;
  const char* path = std::getenv("PATH");
  for (char** e = environ; *e != nullptr; ++e) {
    // The inherited HOME and PATH are left out, since a second entry of the same name would leave
    // it open which one the child sees.
    if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "PATH=", 5) != 0) env.push_back(*e);
  }
  env.push_back("HOME=" + home);
  env.push_back("PATH=" + (dir / "bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  for (const std::string& e : options.env) env.push_back(e);

  // With a prefix, its first word is the program run, and the scanner's path is its last argument.
  std::vector<std::string> args = prefix;
  args.push_back(ExecutablePath());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int fds[2];
  // O_CLOEXEC keeps the pipe's original descriptors out of the child; the dup2 copies on 1 and 2
  // lack the flag and stay open.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    s.error = "pipe failed";
    return s;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  if (!options.workDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.workDir.c_str());
  // A process group of its own, so the stand-in opener it starts goes with it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Group 0 means a new group whose id is the child's pid, which is why kill takes -pid later.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  // With the parent's copy of the write end open, read would never report the end of output.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    s.error = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
    return s;
  }
  s.pid = pid;
  s.outFd = fds[0];
  return s;
}

// Reads from fd into *out until pred(*out) holds, EOF, or the deadline.
template <class Pred>
void ReadUntil(int fd, std::string* out, Clock::time_point deadline, Pred pred) {
  char buf[4096];
  while (!pred(*out)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the deadline decides.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    out->append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

ScannerProcess::ScannerProcess() : ScannerProcess(Options{}) {}

ScannerProcess::ScannerProcess(Options options) { Start(options); }

void ScannerProcess::Start(const Options& options) {
  home_ = dir_ / "home";
  Spawned s = SpawnScanner(dir_, {}, options);
  if (s.pid < 0) {
    error_ = s.error;
    return;
  }
  pid_ = s.pid;
  outFd_ = s.outFd;
  std::string out;
  auto twoLines = [](const std::string& o) {
    const std::size_t first = o.find('\n');
    return first != std::string::npos && o.find('\n', first + 1) != std::string::npos;
  };
  ReadUntil(outFd_, &out, Clock::now() + kStartLimit, twoLines);
  std::size_t pos = 0;
  for (int i = 0; i < 2; ++i) {
    const std::size_t nl = out.find('\n', pos);
    if (nl == std::string::npos) break;
    lines_.push_back(out.substr(pos, nl - pos));
    pos = nl + 1;
  }
  // Bytes read beyond the second newline are kept for StopAndCollectOutput: for "a\nb\nc", lines_
  // gets a and b, and pending_ starts with c.
  pending_ = out.substr(pos);
  constexpr std::string_view kPrefix = "UI: http://127.0.0.1:";
  if (lines_.size() == 2 && lines_[1].compare(0, kPrefix.size(), kPrefix) == 0) {
    port_ = std::atoi(lines_[1].c_str() + kPrefix.size());
  }
  if (port_ <= 0) error_ = "the scanner did not print its address; it printed: " + out;
}

ScannerProcess::~ScannerProcess() { StopAndCollectOutput(); }

std::string ScannerProcess::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string ScannerProcess::WaitForOpener() const {
  const std::string record = dir_ / "opener.args";
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    std::ifstream in(record);
    if (in) {
      std::stringstream ss;
      ss << in.rdbuf();
      return ss.str();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "";
}

bool ScannerProcess::StartScan(const std::string& endpoint, const std::string& body) const {
  const std::string reply = HttpPost(port_, endpoint, body).body;
  EXPECT_EQ(reply, "{\"started\":true}\n") << endpoint << " " << body.substr(0, 200);
  return reply == "{\"started\":true}\n";
}

std::string ScannerProcess::WaitDone() const {
  const auto deadline = Clock::now() + std::chrono::seconds(300);
  std::string body;
  while (Clock::now() < deadline) {
    body = HttpGet(port_, "/api/progress").body;
    if (body.find("\"done\":true") != std::string::npos) return body;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // After the deadline this is the last reply received, without the done mark.
  return body;
}

std::string ScannerProcess::StopAndCollectOutput() {
  if (pid_ > 0) {
    kill(-pid_, SIGKILL);  // the group this process leads
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // The MongoDB client library makes a shared-memory segment named after
    // the process when it is loaded and removes it only at a normal exit. Left
    // behind, a later process given the same id cannot make its own, and the
    // library warns about that on the console.
    unlink(("/dev/shm/mongoc-" + std::to_string(pid_)).c_str());
    // Makes a second call skip the kill, so the destructor may follow an explicit stop without
    // signalling a pid that has since been reused.
    pid_ = -1;
  }
  if (outFd_ >= 0) {
    // The process is gone: read to EOF (a child it started may still hold the
    // pipe, so this is bounded too).
    ReadUntil(outFd_, &pending_, Clock::now() + std::chrono::seconds(10),
              [](const std::string&) { return false; });
    close(outFd_);
    outFd_ = -1;
  }
  return pending_;
}

ExitResult RunScannerToExit(const std::vector<std::string>& prefix) {
  ExitResult result;
  TempDir dir;
  Spawned s = SpawnScanner(dir, prefix, {});
  if (s.pid < 0) {
    result.output = s.error;
    return result;
  }
  ReadUntil(s.outFd, &result.output, Clock::now() + kStartLimit,
            [](const std::string&) { return false; });
  close(s.outFd);
  // EOF came when the process (and anything it started) closed the pipe.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  int status = 0;
  pid_t done = 0;
  // WNOHANG gives 0 while the child still runs, which happens when it closed its output before
  // exiting or when ReadUntil reached its limit.
  while ((done = waitpid(s.pid, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (done == 0) {
    kill(-s.pid, SIGKILL);
    waitpid(s.pid, &status, 0);
    // A child that had to be killed here leaves exitCode at its initial value, as does one that a
    // signal ended.
    return result;
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace kestrune::testing
