/*
 * Runs a watchdog thread that shuts the socket down once an armed operation outlasts its limit.
 * arm and disarm only move a deadline under the mutex; run sleeps on it and fires at most once per
 * arm.
 */
#include "scan/ssh_stall_guard.h"

#include <sys/socket.h>

namespace kestrune::ssh {

StallGuard::StallGuard(int fd, std::chrono::milliseconds limit)
    : fd_(fd), limit_(limit), thread_([this] { run(); }) {}

StallGuard::~StallGuard() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    quit_ = true;
  }
  cv_.notify_one();
  thread_.join();
}

void StallGuard::arm() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    deadline_ = std::chrono::steady_clock::now() + limit_;
  }
  cv_.notify_one();
}

// No wake-up is needed: the thread wakes at the old deadline, finds none and waits again.
void StallGuard::disarm() {
  std::lock_guard<std::mutex> lock(mu_);
  deadline_.reset();
}

void StallGuard::run() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!quit_) {
    if (!deadline_) {
      cv_.wait(lock);
      continue;
    }
    auto deadline = *deadline_;
    if (std::chrono::steady_clock::now() < deadline) {
      cv_.wait_until(lock, deadline);
      continue;
    }
    // The armed operation has waited a whole limit without progress.
    shutdown(fd_, SHUT_RDWR);
    tripped_.store(true);
    deadline_.reset();
  }
}

}  // namespace kestrune::ssh
