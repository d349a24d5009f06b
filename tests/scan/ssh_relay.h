#pragma once
// A loopback TCP relay for one connection that can hold back the server's
// side: after a set number of bytes from the server it stops passing them on
// until Resume() (or for good), so a test can freeze a scan at a known point.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kestrune::testing {

class PausingRelay {
 public:
  /// Listens on 127.0.0.1 (any free port) and relays the first connection to
  /// 127.0.0.1:targetPort; pauses after pauseAfter bytes from the server.
  PausingRelay(int targetPort, uint64_t pauseAfter)
      : targetPort_(targetPort), pauseAfter_(pauseAfter) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(0);
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 1) != 0) {
      ADD_FAILURE() << "relay: cannot listen";
    }
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }

  ~PausingRelay() {
    quit_.store(true);
    {
      std::lock_guard<std::mutex> lock(mu_);
      resumed_ = true;
    }
    cv_.notify_all();
    thread_.join();
    for (int fd : {listen_, client_, server_}) {
      if (fd >= 0) close(fd);
    }
  }

  int Port() const { return port_; }

  /// Blocks until the relay has paused (true) or its connection has ended
  /// without pausing (false).
  bool WaitPaused() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return paused_ || ended_; });
    return paused_;
  }
  void Resume() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      resumed_ = true;
    }
    cv_.notify_all();
  }

 private:
  static sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }

  void Run() {
    Pump();
    {
      std::lock_guard<std::mutex> lock(mu_);
      ended_ = true;
    }
    cv_.notify_all();
  }

  // Accepts one client, connects to the server, and pumps both ways on this
  // one thread, polling with a short timeout so that quit_ is seen.
  void Pump() {
    pollfd lp{listen_, POLLIN, 0};
    while (!quit_.load() && poll(&lp, 1, 100) == 0) {
    }
    if (quit_.load()) return;
    client_ = accept(listen_, nullptr, nullptr);
    server_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(targetPort_);
    if (client_ < 0 || connect(server_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    char buf[16384];
    uint64_t fromServer = 0;
    while (!quit_.load()) {
      bool holding = false;
      if (fromServer >= pauseAfter_) {
        std::unique_lock<std::mutex> lock(mu_);
        if (!paused_) {
          paused_ = true;
          cv_.notify_all();
        }
        holding = !resumed_;
      }
      pollfd p[2] = {{client_, POLLIN, 0}, {server_, static_cast<short>(holding ? 0 : POLLIN), 0}};
      if (poll(p, 2, 100) <= 0) continue;
      if (p[0].revents != 0) {
        ssize_t n = read(client_, buf, sizeof buf);
        if (n <= 0 || !SendAll(server_, buf, n)) return;
      }
      if (!holding && p[1].revents != 0) {
        std::size_t want = sizeof buf;
        if (fromServer < pauseAfter_) want = std::min<uint64_t>(want, pauseAfter_ - fromServer);
        ssize_t n = read(server_, buf, want);
        if (n <= 0 || !SendAll(client_, buf, n)) return;
        fromServer += static_cast<uint64_t>(n);
      }
    }
  }

  static bool SendAll(int fd, const char* p, ssize_t n) {
    while (n > 0) {
      ssize_t w = send(fd, p, static_cast<std::size_t>(n), MSG_NOSIGNAL);
      if (w <= 0) return false;
      p += w;
      n -= w;
    }
    return true;
  }

  const int targetPort_;
  const uint64_t pauseAfter_;
  int listen_ = -1, client_ = -1, server_ = -1;
  int port_ = 0;
  std::atomic<bool> quit_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  bool paused_ = false;   // guarded by mu_
  bool resumed_ = false;  // guarded by mu_
  bool ended_ = false;    // guarded by mu_
  std::thread thread_;
};

}  // namespace kestrune::testing
