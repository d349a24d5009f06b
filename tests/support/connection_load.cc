/*
 * Opens three groups of loopback connections in turn, then keeps them open until the object is
 * destroyed. The constructor does all the connecting on the caller's thread and stops at the first
 * failure, which it records in error_. A background thread then feeds the dripping group, sharing
 * only the descriptor list and the stop flag with the rest of the object.
 */
#include "support/connection_load.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "support/http_client.h"

namespace kestrune::testing {
namespace {

bool SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads one reply with a Content-Length body: true when it came whole.
bool ReadReply(int fd) {
  std::string got;
  char buf[4096];
  for (;;) {
    // The search covers all bytes so far, because the blank line may be split between two reads.
    const std::size_t end = got.find("\r\n\r\n");
    if (end != std::string::npos) {
      const std::size_t at = got.find("Content-Length: ");
      if (at == std::string::npos || at > end) return false;
      const std::size_t length = std::stoul(got.substr(at + 16));
      // The body starts 4 bytes after end, past the blank line: with end at 80 and a length of 20,
      // the reply is whole at 104 bytes.
      if (got.size() >= end + 4 + length) return true;
    }
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

ConnectionLoad::ConnectionLoad(int port, Counts counts) : port_(port) {
  const std::string request =
      "GET /api/progress HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  const auto open = [&](std::vector<int>& into, int count, const char* what) {
    for (int i = 0; i < count && error_.empty(); ++i) {
      std::string err;
      const int fd = ConnectLoopback(port_, 10, &err);
      if (fd < 0) {
        error_ = std::string(what) + " connection " + std::to_string(i) + ": " + err;
        return;
      }
      // Stored before the reply is checked, so the destructor also closes a connection that was
      // not answered.
      into.push_back(fd);
      if (&into == &idle_ && !(SendAll(fd, request) && ReadReply(fd))) {
        error_ = "idle connection " + std::to_string(i) + " was not answered";
      }
    }
  };
  open(idle_, counts.idle, "idle");
  open(drip_, counts.drip, "dripping");
  open(silent_, counts.silent, "silent");
  // Started only after drip_ is filled, since the thread reads it without a lock; request is
  // copied because the constructor's local ends first.
  dripper_ = std::thread([this, request] {
    for (std::size_t at = 0; !stop_; at = (at + 1) % request.size()) {
      // MSG_DONTWAIT keeps one full socket from delaying the others.
      for (const int fd : drip_) send(fd, request.data() + at, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      // The second is slept in ten parts, so the destructor waits for about one part at most.
      for (int i = 0; i < 10 && !stop_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
  });
}

ConnectionLoad::~ConnectionLoad() {
  stop_ = true;
  // Joined before closing, so the thread cannot send to a closed or reused descriptor number.
  dripper_.join();
  for (const auto* fds : {&idle_, &drip_, &silent_}) {
    for (const int fd : *fds) close(fd);
  }
}

int ConnectionLoad::IdleStillOpen() const {
  int open = 0;
  for (const int fd : idle_) {
    pollfd p{fd, POLLIN, 0};
    // Readable means the server closed it (nothing else is due on it).
    if (poll(&p, 1, 0) == 0) ++open;
  }
  return open;
}

std::size_t RaiseOwnDescriptorLimit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);
  // Read back so that the result is right even if the raise was refused.
  getrlimit(RLIMIT_NOFILE, &lim);
  return static_cast<std::size_t>(lim.rlim_cur);
}

}  // namespace kestrune::testing
