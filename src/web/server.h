#pragma once
// The loopback HTTP server: every route with any method, a 301 to the cleaned
// path before routing, and only requests addressed to this server by Host (and
// by Origin when one is sent) are answered.

#include <memory>
#include <string>

#include "job/job.h"
#include "util/status.h"

namespace kestrune {

inline constexpr int kListenPort = 7833;

/// Serves the API over jobs, which must outlive the server. Bind once, then
/// Serve; Stop may be called from any thread.
class WebServer {
 public:
  explicit WebServer(JobRegistry& jobs);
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
