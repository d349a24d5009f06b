#pragma once
// What /proc tells about a running process: its memory and its open
// descriptors, for tests that check nothing grows or stays open.

#include <cstdint>
#include <string>

namespace kestrune::testing {

/// Whether this build runs under a sanitizer, whose runtime (quarantine of
/// freed memory, shadow memory) dominates a process's resident size: memory
/// bounds are then printed but not checked.
#if defined(KS_SANITIZED_BUILD) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

/// A "Vm..." line of /proc/PID/status in KiB (e.g. "VmHWM", the peak resident
/// size; "VmRSS"); -1 when it cannot be read.
int64_t ProcStatusKiB(int pid, const std::string& field);

/// Processor time the process has used so far (user and system), in
/// seconds; -1 when it cannot be read.
double ProcessCpuSeconds(int pid);

/// The number of open file descriptors of the process; -1 when unreadable.
int OpenFdCount(int pid);

/// What each open descriptor of the process refers to, one per line, for
/// failure messages.
std::string DescribeFds(int pid);

/// The descriptor count once the sockets of answered requests are closed: a
/// server closes a connection just after its reply is sent, so a count taken
/// at once can still include it. The smallest of a few counts in a row.
int SettledFdCount(int pid);

/// Waits (at most 20 s) until the process has at most want descriptors open;
/// returns the last count seen.
int WaitForFdCount(int pid, int want);

}  // namespace kestrune::testing
