/*
 * A worker thread sleeps until an armed deadline passes, then shuts the socket down; Arm and
 * Disarm change that deadline under mu_, and the destructor stops and joins the thread.
 */
#include "clients/ssh/ssh_stall_guard.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrune {

StallGuard::StallGuard(int fd, std::chrono::milliseconds limit)
    : fd_(fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1),
      limit_(limit),
      thread_([this] { Run(); }) {}

StallGuard::~StallGuard() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    quit_ = true;
  }
  cv_.notify_one();
  thread_.join();
}

void StallGuard::Arm() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    deadline_ = std::chrono::steady_clock::now() + limit_;
  }
  cv_.notify_one();
}

void StallGuard::Disarm() {
  std::lock_guard<std::mutex> lock(mu_);
  // Needs no notify: the worker wakes at the old deadline, finds none set and waits again.
  deadline_.reset();
}

void StallGuard::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!quit_) {
    if (!deadline_) {
      cv_.wait(lock);
      continue;
    }
    // Copied, because Arm or Disarm may change deadline_ while wait_until has released mu_.
    auto deadline = *deadline_;
    if (std::chrono::steady_clock::now() < deadline) {
      cv_.wait_until(lock, deadline);
      continue;
    }
    // The armed operation has waited a whole limit without progress.
    if (fd_) shutdown(fd_.Get(), SHUT_RDWR);
    tripped_.store(true);
    deadline_.reset();
  }
}

}  // namespace kestrune
