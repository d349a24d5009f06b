#pragma once
// The loopback HTTP server: one thread multiplexes every connection, a small
// pool runs the handlers, and no connection, however slow or idle, holds up
// another.

#include <chrono>
#include <cstddef>
#include <memory>

#include "job/job.h"
#include "util/status.h"

namespace kestrune {

inline constexpr int kListenPort = 7833;

/// How long a connection may wait on its peer, and how many may be open.
struct ServerLimits {
  /// Between requests, before the first byte of the next one arrives.
  std::chrono::milliseconds idle{5000};
  /// From the first byte of a request to the end of its header.
  std::chrono::milliseconds header{30000};
  /// A request body, or a reply being sent, that makes no progress this long
  /// ends its connection.
  std::chrono::milliseconds stall{30000};
  /// Open connections at most; the longest idle one is closed to make room
  /// for a new one. 0: no cap.
  std::size_t maxConnections = 0;

  /// The limits with a connection cap that leaves room, below a process's
  /// limit on open descriptors, for what the scans open.
  static ServerLimits ForDescriptorLimit(std::size_t descriptors);
};

/// Serves the API over jobs, which must outlive the server. Bind once, then
/// Serve; Stop may be called from any thread. Destroy the server only after
/// Serve has returned (or was never called).
class WebServer {
 public:
  explicit WebServer(JobRegistry& jobs, ServerLimits limits = {});
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  /// Binds 127.0.0.1:7833, else any free loopback port. Returns the port
  /// bound, or the system's error text when neither could be bound.
  Result<int> Bind();
  /// Serves on the bound listener until Stop or until the listener fails;
  /// false when it failed.
  bool Serve();
  /// Ends Serve.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrune
