#include "platform/handles.h"

#ifdef _WIN32
#include <windows.h>
#include <winsock2.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#endif

namespace kestrune {

#ifdef _WIN32

void KeepFromChildren(NativeSocket socket) {
  SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

// Sockets are not counted against a descriptor table here; this is the
// count the server plans its connection cap for.
std::size_t RaiseOpenFileLimit() { return 16384; }

#else

void KeepFromChildren(NativeSocket socket) { fcntl(socket, F_SETFD, FD_CLOEXEC); }

std::size_t RaiseOpenFileLimit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024;
  if (lim.rlim_cur < lim.rlim_max) {
    rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  return lim.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20
                                       : static_cast<std::size_t>(lim.rlim_cur);
}

#endif

}  // namespace kestrune
