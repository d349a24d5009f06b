#pragma once
// Bounds every wait on a remote peer: a watchdog that cuts the connection when
// an operation makes no progress for too long.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "util/unique_handle.h"

namespace kestrune {

/// Watches one connected socket. While armed, each call of Arm() restarts the
/// countdown; when the countdown runs out, the guard shuts the socket down, so
/// whatever waits on it fails at once, and Tripped() turns true for good. The
/// guard holds a duplicate of the descriptor, so the socket it shuts down is
/// always the one it was given. Arm, Disarm and Tripped may be called from any
/// thread.
class StallGuard {
 public:
  StallGuard(int fd, std::chrono::milliseconds limit);
  ~StallGuard();
  StallGuard(const StallGuard&) = delete;
  StallGuard& operator=(const StallGuard&) = delete;

  void Arm();
  void Disarm();
  bool Tripped() const { return tripped_.load(); }

 private:
  void Run();

  const UniqueHandle<int, close, -1> fd_;  // our own duplicate of the socket
  const std::chrono::milliseconds limit_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;  // guarded by mu_
  bool quit_ = false;                                              // guarded by mu_
  std::atomic<bool> tripped_{false};
  std::thread thread_;
};

/// Arms a guard for one operation and disarms it on every way out; Progress()
/// restarts the countdown between the steps of a long operation.
class ArmedGuard {
 public:
  explicit ArmedGuard(StallGuard& guard) : guard_(guard) { guard_.Arm(); }
  ~ArmedGuard() { guard_.Disarm(); }
  ArmedGuard(const ArmedGuard&) = delete;
  ArmedGuard& operator=(const ArmedGuard&) = delete;
  void Progress() { guard_.Arm(); }

 private:
  StallGuard& guard_;
};

}  // namespace kestrune
