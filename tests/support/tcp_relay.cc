/*
 * Copies bytes between clients of a free loopback port and a server on another port, and can stall
 * or break that path on demand. The constructor binds the listener and starts one thread, which
 * does the accepting, connecting and copying and keeps the connection pairs to itself. Callers
 * steer it through atomics: a byte limit, compared with the running count of server bytes, and a
 * quit flag.
 */
#include "support/tcp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace kestrune::testing {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// send may take only part of the data, so this repeats until nothing is left. MSG_NOSIGNAL turns a
// vanished peer into a false return instead of a SIGPIPE.
bool SendAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

struct Pair {
  int client = -1;
  int server = -1;
};

void ClosePair(Pair& p) {
  if (p.client >= 0) close(p.client);
  if (p.server >= 0) close(p.server);
  p.client = p.server = -1;
}

}  // namespace

TcpRelay::TcpRelay(int targetPort) : targetPort_(targetPort) {
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  socklen_t len = sizeof a;
  // Port 0 lets the kernel choose, and getsockname writes its choice into a. On failure port_
  // stays 0 and no thread starts.
  if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(listen_, 16) != 0 || getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len)) {
    return;
  }
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Run(); });
}

TcpRelay::~TcpRelay() { Cut(); }

void TcpRelay::HoldAfter(uint64_t total) { holdAfter_.store(total); }

bool TcpRelay::WaitHolding() {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::seconds(60),
                      [this] { return fromServers_.load() >= holdAfter_.load(); });
}

void TcpRelay::Cut() {
  quit_.store(true);
  // The thread polls listen_, so it has to end before the descriptor is closed. A second call
  // finds nothing left to do.
  if (thread_.joinable()) thread_.join();
  if (listen_ >= 0) close(listen_);
  listen_ = -1;
}

// One thread serves the listener and every connection, polling with a short
// time-out so that a cut is seen at once.
void TcpRelay::Run() {
  std::vector<Pair> pairs;
  char buf[65536];
  while (!quit_.load()) {
    const bool holding = fromServers_.load() >= holdAfter_.load();
    // Slot 0 is the listener; pair i takes slots 1 + 2i and 2 + 2i, so pair 1 sits in 3 and 4.
    std::vector<pollfd> fds = {{listen_, POLLIN, 0}};
    for (const Pair& p : pairs) {
      fds.push_back({p.client, POLLIN, 0});
      fds.push_back({p.server, static_cast<short>(holding ? 0 : POLLIN), 0});
    }
    if (poll(fds.data(), fds.size(), 50) <= 0) continue;
    const std::size_t polled = pairs.size();  // a pair accepted now waits for the next round
    if (fds[0].revents & POLLIN) {
      Pair p;
      p.client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      p.server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const sockaddr_in a = Loopback(targetPort_);
      if (p.client >= 0 && p.server >= 0 &&
          connect(p.server, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
        // Passed on as it comes, as without the relay.
        int one = 1;
        setsockopt(p.client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        setsockopt(p.server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        pairs.push_back(p);
      } else {
        ClosePair(p);
      }
    }
    for (std::size_t i = 0; i < polled; ++i) {
      Pair& p = pairs[i];
      const pollfd& c = fds[1 + 2 * i];
      const pollfd& s = fds[2 + 2 * i];
      bool open = true;
      if (c.revents != 0) {
        const ssize_t n = read(p.client, buf, sizeof buf);
        open = n > 0 && SendAll(p.server, buf, static_cast<std::size_t>(n));
      }
      const uint64_t limit = holdAfter_.load(), passed = fromServers_.load();
      if (open && !holding && passed < limit && s.revents != 0) {
        // Capping the read stops the count exactly at the limit: with limit 100 and 90 passed, at
        // most 10 bytes are read.
        const uint64_t room = limit - passed;
        const ssize_t n = read(p.server, buf, std::min<uint64_t>(sizeof buf, room));
        open = n > 0 && SendAll(p.client, buf, static_cast<std::size_t>(n));
        if (n > 0) {
          // Counting under the mutex keeps WaitHolding from missing the wake-up between its check
          // and its sleep.
          std::lock_guard<std::mutex> lock(mu_);
          fromServers_.fetch_add(static_cast<uint64_t>(n));
          cv_.notify_all();
        }
      }
      if (!open) ClosePair(p);
    }
    // Removal waits for the end of the loop because pairs and fds are matched by index.
    std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });
  }
  for (Pair& p : pairs) ClosePair(p);
}

}  // namespace kestrune::testing
