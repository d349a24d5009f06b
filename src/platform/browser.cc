/*
 * Starts the platform's opener directly as a child process, with the address on its command line.
 * On Windows the process handles are closed at once; elsewhere the child's descriptors and signals
 * are set up first, and the caller then blocks until the opener exits.
 */
#include "platform/browser.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;
#endif

namespace kestrune {

#ifdef _WIN32

void OpenBrowser(const std::string& url) {
  std::string cmd = "rundll32 url.dll,FileProtocolHandler " + url;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessA takes a non-const command line, hence the local string.
  if (CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                     nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

#else

namespace {

#ifdef __APPLE__
constexpr const char* kOpener = "open";
#else
constexpr const char* kOpener = "xdg-open";
#endif

// Ties the spawn actions to a scope, so they are also released on the early return after a failed
// spawn.
struct FileActions {
  posix_spawn_file_actions_t fa;
  FileActions() { posix_spawn_file_actions_init(&fa); }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
};

struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() { posix_spawnattr_init(&attr); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

}  // namespace

void OpenBrowser(const std::string& url) {
  // Nothing of the opener reaches the console, and it inherits no descriptor
  // of ours but its own three.
  FileActions files;
  posix_spawn_file_actions_addopen(&files.fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files.fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files.fa, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
  posix_spawn_file_actions_addclosefrom_np(&files.fa, 3);
#endif
  // SIGPIPE is ignored in this process; the opener gets the default back.
  SpawnAttr attr;
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr.attr, &defaults);
  // Without this flag the set of default signals would be ignored.
  posix_spawnattr_setflags(&attr.attr, POSIX_SPAWN_SETSIGDEF);

  std::string arg0 = kOpener;
  std::string arg1 = url;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  // A failed spawn leaves no child to wait for.
  if (posix_spawnp(&pid, kOpener, &files.fa, &attr.attr, argv, environ) != 0) return;
  int status = 0;
  // A signal can interrupt the wait; giving up then would leave the exited child unreaped.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

#endif

}  // namespace kestrune
