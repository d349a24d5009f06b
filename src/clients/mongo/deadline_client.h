#pragma once
// The MongoDB driver's client with a connection set-up that ends by a
// deadline. Internal to the MongoDB adapter (it includes the driver).

#include <chrono>
#include <memory>
#include <string>

#include "clients/mongo/mongo_handles.h"
#include "util/status.h"

namespace kestrune {

/// The client of one scan, over plain TCP (or a local socket). From creation
/// until Release(), every blocking connect, read and write on its connections
/// ends by the deadline (the driver's own handshake also ends within its
/// connect time-out, which is set to the same length); after Release() each
/// read or write waits at most the read limit. Used by one thread.
class DeadlineClient {
 public:
  /// Starts the deadline, parses uri and makes the client; nothing is sent
  /// yet. On failure, the driver's error text unchanged. A URI that asks for
  /// TLS is refused.
  static Result<std::unique_ptr<DeadlineClient>> Create(const std::string& uri,
                                                        std::chrono::milliseconds deadline,
                                                        std::chrono::milliseconds readLimit);

  DeadlineClient(const DeadlineClient&) = delete;
  DeadlineClient& operator=(const DeadlineClient&) = delete;

  mongoc_client_t* Get() const { return client_.Get(); }

  /// Ends the deadline.
  void Release() { armed_ = false; }

  /// The time a blocking operation may take now: timeout_ms (negative: no
  /// limit, 0: do not block) cut to what is left of the deadline, at least 1.
  int32_t Clamp(int32_t timeoutMs) const;

 private:
  explicit DeadlineClient(std::chrono::steady_clock::time_point end) : end_(end) {}
  static mongoc_stream_t* Initiate(const mongoc_uri_t* uri, const mongoc_host_list_t* host,
                                   void* self, bson_error_t* error);

  // Declared before the client: the client's streams read them until the
  // client is destroyed.
  std::chrono::steady_clock::time_point end_;
  bool armed_ = true;
  MongoUriHandle uri_;
  MongoClientHandle client_;
};

}  // namespace kestrune
