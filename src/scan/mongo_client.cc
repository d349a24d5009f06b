#include "scan/mongo_client.h"

#include <utility>

// The driver's own way of opening a connection (TCP or a local socket, TLS
// when the URI asks for it). Exported by every 1.x release of the driver but
// declared only in its private headers.
extern "C" mongoc_stream_t* mongoc_client_default_stream_initiator(const mongoc_uri_t* uri,
                                                                   const mongoc_host_list_t* host,
                                                                   void* client,
                                                                   bson_error_t* error);

namespace kestrune::mongo {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Any value the driver does not use for its own stream kinds.
constexpr int kDeadlineStreamType = 0x4b53;

// A stream that hands every call to the driver's own stream, with the time
// limit of blocking reads and writes cut to what is left of its client's
// deadline. The driver sees only the leading mongoc_stream_t.
struct DeadlineStream {
  mongoc_stream_t vtable;
  mongoc_stream_t* inner;
  const DeadlineClient* owner;
};

DeadlineStream* self(mongoc_stream_t* s) { return reinterpret_cast<DeadlineStream*>(s); }

void destroyStream(mongoc_stream_t* s) {
  mongoc_stream_destroy(self(s)->inner);
  delete self(s);
}

void failedStream(mongoc_stream_t* s) {
  mongoc_stream_failed(self(s)->inner);
  delete self(s);
}

int closeStream(mongoc_stream_t* s) { return mongoc_stream_close(self(s)->inner); }

int flushStream(mongoc_stream_t* s) { return mongoc_stream_flush(self(s)->inner); }

ssize_t writevStream(mongoc_stream_t* s, mongoc_iovec_t* iov, size_t iovcnt, int32_t timeout_ms) {
  return mongoc_stream_writev(self(s)->inner, iov, iovcnt, self(s)->owner->clamp(timeout_ms));
}

ssize_t readvStream(mongoc_stream_t* s, mongoc_iovec_t* iov, size_t iovcnt, size_t min_bytes,
                    int32_t timeout_ms) {
  return mongoc_stream_readv(self(s)->inner, iov, iovcnt, min_bytes,
                             self(s)->owner->clamp(timeout_ms));
}

int setsockoptStream(mongoc_stream_t* s, int level, int optname, void* optval,
                     mongoc_socklen_t optlen) {
  return mongoc_stream_setsockopt(self(s)->inner, level, optname, optval, optlen);
}

// Polling goes to the root of the chain (the socket), past this stream.
mongoc_stream_t* baseStream(mongoc_stream_t* s) { return self(s)->inner; }

bool checkClosedStream(mongoc_stream_t* s) { return mongoc_stream_check_closed(self(s)->inner); }

bool timedOutStream(mongoc_stream_t* s) { return mongoc_stream_timed_out(self(s)->inner); }

bool shouldRetryStream(mongoc_stream_t* s) { return mongoc_stream_should_retry(self(s)->inner); }

}  // namespace

Result<std::unique_ptr<DeadlineClient>> DeadlineClient::Create(const std::string& uri,
                                                               milliseconds deadline) {
  std::unique_ptr<DeadlineClient> c(new DeadlineClient(steady_clock::now() + deadline));
  bson_error_t error{};
  c->uri_.reset(mongoc_uri_new_with_error(uri.c_str(), &error));
  if (!c->uri_) return Status::Error(error.message);
  // The driver bounds its own handshake by the connect time-out only.
  mongoc_uri_set_option_as_int32(c->uri_.get(), MONGOC_URI_CONNECTTIMEOUTMS,
                                 static_cast<int32_t>(deadline.count()));
  c->client_.reset(mongoc_client_new_from_uri_with_error(c->uri_.get(), &error));
  if (!c->client_) return Status::Error(error.message);
  mongoc_client_set_error_api(c->client_.get(), MONGOC_ERROR_API_VERSION_2);
  mongoc_client_set_stream_initiator(c->client_.get(), &DeadlineClient::initiate, c.get());
  return c;
}

int32_t DeadlineClient::clamp(int32_t timeout_ms) const {
  if (!armed_ || timeout_ms == 0) return timeout_ms;
  auto left = std::chrono::duration_cast<milliseconds>(end_ - steady_clock::now()).count();
  if (left < 1) left = 1;
  if (timeout_ms < 0 || timeout_ms > left) return static_cast<int32_t>(left);
  return timeout_ms;
}

mongoc_stream_t* DeadlineClient::initiate(const mongoc_uri_t* uri, const mongoc_host_list_t* host,
                                          void* self, bson_error_t* error) {
  auto* me = static_cast<DeadlineClient*>(self);
  // The driver's initiator reads the connect time-out from the URI it is given.
  Uri bounded(mongoc_uri_copy(uri));
  const int32_t connect_ms = me->clamp(mongoc_uri_get_option_as_int32(
      uri, MONGOC_URI_CONNECTTIMEOUTMS, MONGOC_DEFAULT_CONNECTTIMEOUTMS));
  mongoc_uri_set_option_as_int32(bounded.get(), MONGOC_URI_CONNECTTIMEOUTMS, connect_ms);
  mongoc_stream_t* inner =
      mongoc_client_default_stream_initiator(bounded.get(), host, me->client_.get(), error);
  if (inner == nullptr) return nullptr;

  auto* s = new DeadlineStream{};
  s->vtable.type = kDeadlineStreamType;
  s->vtable.destroy = destroyStream;
  s->vtable.failed = failedStream;
  s->vtable.close = closeStream;
  s->vtable.flush = flushStream;
  s->vtable.writev = writevStream;
  s->vtable.readv = readvStream;
  s->vtable.setsockopt = setsockoptStream;
  s->vtable.get_base_stream = baseStream;
  s->vtable.check_closed = checkClosedStream;
  s->vtable.timed_out = timedOutStream;
  s->vtable.should_retry = shouldRetryStream;
  s->inner = inner;
  s->owner = me;
  return &s->vtable;
}

}  // namespace kestrune::mongo
