#pragma once
// A crowd of clients held open against a server: idle keep-alive connections,
// clients that send their request header a byte a second, and clients that
// connect and send nothing. For the capacity test and benchmark.

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace kestrune::testing {

class ConnectionLoad {
 public:
  struct Counts {
    int idle = 1000;   ///< each sends one request and reads its reply, then waits
    int drip = 100;    ///< each sends its request header one byte a second
    int silent = 100;  ///< each connects and sends nothing
  };

  /// Opens every connection (idle ones first), then starts dripping.
  ConnectionLoad(int port, Counts counts);
  /// Stops dripping and closes every connection.
  ~ConnectionLoad();
  ConnectionLoad(const ConnectionLoad&) = delete;
  ConnectionLoad& operator=(const ConnectionLoad&) = delete;

  /// Whether every connection was opened (and every idle one answered).
  bool Ok() const { return error_.empty(); }
  /// The first failure while opening.
  const std::string& Error() const { return error_; }
  /// How many of the idle connections the server has not closed.
  int IdleStillOpen() const;

 private:
  int port_;
  std::vector<int> idle_, drip_, silent_;
  std::string error_;
  std::atomic<bool> stop_{false};
  std::thread dripper_;
};

/// Raises this process's limit on open descriptors to its hard limit and
/// returns the limit in force.
std::size_t RaiseOwnDescriptorLimit();

}  // namespace kestrune::testing
