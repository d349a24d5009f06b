#pragma once
// A loopback TCP relay in front of a test server, for fault tests. It passes
// bytes both ways for any number of connections; it can hold back what the
// server sends once a given number of bytes has passed (a peer that accepts
// and then stops answering), and it can cut every connection and stop
// listening (a peer that was killed: later connects are refused).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kestrune::testing {

class TcpRelay {
 public:
  /// Listens on 127.0.0.1 (a free port) and relays to 127.0.0.1:targetPort.
  explicit TcpRelay(int targetPort);
  /// Cuts, if that was not done yet.
  ~TcpRelay();
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  /// The port clients connect to; 0 when the relay could not listen.
  int Port() const { return port_; }
  /// Holds back the server side once total bytes in all have been passed from
  /// servers to clients; what clients send still reaches the servers.
  void HoldAfter(uint64_t total);
  /// Waits (at most 60 s) until the relay holds back the server side; false
  /// when that did not happen in time.
  bool WaitHolding();
  /// Bytes passed from servers to clients so far.
  uint64_t ServerBytes() const { return fromServers_.load(); }
  /// Closes every connection and the listener.
  void Cut();

 private:
  void Run();

  const int targetPort_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<uint64_t> fromServers_{0};
  std::atomic<uint64_t> holdAfter_{UINT64_MAX};
  std::atomic<bool> quit_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::thread thread_;
};

}  // namespace kestrune::testing
