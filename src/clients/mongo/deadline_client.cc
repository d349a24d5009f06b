#include "clients/mongo/deadline_client.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace kestrune {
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

using AddrInfoHandle = UniqueHandle<addrinfo*, freeaddrinfo>;

/// Connects one socket to addr by expire_at (monotonic microseconds); null
/// with the system's error number in *err when it cannot.
mongoc_socket_t* connectSocket(int family, int type, int protocol, const sockaddr* addr,
                               socklen_t len, int64_t expire_at, int* err) {
  mongoc_socket_t* sock = mongoc_socket_new(family, type, protocol);
  if (sock == nullptr) {
    *err = errno;
    return nullptr;
  }
  if (mongoc_socket_connect(sock, addr, len, expire_at) != 0) {
    *err = mongoc_socket_errno(sock);
    mongoc_socket_destroy(sock);
    return nullptr;
  }
  return sock;
}

/// Opens a plain connection to host (each of its addresses in turn, all within
/// timeout_ms, or a local socket path), as the driver would for a URI without
/// TLS, but with the system's reason in the error text.
mongoc_stream_t* connectHost(const mongoc_host_list_t* host, int32_t timeout_ms,
                             bson_error_t* error) {
  const int64_t expire_at = bson_get_monotonic_time() + int64_t{timeout_ms} * 1000;
  int err = 0;
  mongoc_socket_t* sock = nullptr;
  if (host->family == AF_UNIX) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::size_t len = std::strlen(host->host);
    if (len >= sizeof addr.sun_path) {
      bson_set_error(error, MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_CONNECT,
                     "Failed to connect to target host: %s: path too long", host->host);
      return nullptr;
    }
    std::memcpy(addr.sun_path, host->host, len);
    sock = connectSocket(AF_UNIX, SOCK_STREAM, 0, reinterpret_cast<const sockaddr*>(&addr),
                         sizeof addr, expire_at, &err);
  } else {
    addrinfo hints{};
    hints.ai_family = host->family;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host->host, std::to_string(host->port).c_str(), &hints, &found);
    if (rc != 0) {
      bson_set_error(error, MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_NAME_RESOLUTION,
                     "Failed to resolve '%s': %s", host->host, gai_strerror(rc));
      return nullptr;
    }
    const AddrInfoHandle list(found);
    for (const addrinfo* a = found; a != nullptr && sock == nullptr; a = a->ai_next) {
      sock = connectSocket(a->ai_family, a->ai_socktype, a->ai_protocol, a->ai_addr, a->ai_addrlen,
                           expire_at, &err);
    }
    if (sock != nullptr) {
      int on = 1;
      mongoc_socket_setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
  }
  if (sock == nullptr) {
    bson_set_error(error, MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_CONNECT,
                   "Failed to connect to target host: %s: %s", host->host_and_port,
                   std::error_code(err, std::generic_category()).message().c_str());
    return nullptr;
  }
  return mongoc_stream_buffered_new(mongoc_stream_socket_new(sock), 1024);
}

}  // namespace

Result<std::unique_ptr<DeadlineClient>> DeadlineClient::Create(const std::string& uri,
                                                               milliseconds deadline,
                                                               milliseconds readLimit) {
  std::unique_ptr<DeadlineClient> c(new DeadlineClient(steady_clock::now() + deadline));
  bson_error_t error{};
  c->uri_.Reset(mongoc_uri_new_with_error(uri.c_str(), &error));
  if (!c->uri_) return Status::Error(error.message);
  // Connections are opened here, as plain TCP; never pretend to honour TLS.
  if (mongoc_uri_get_tls(c->uri_.Get())) return Status::Error("TLS is not supported");
  // The driver bounds its own handshake by the connect time-out only.
  mongoc_uri_set_option_as_int32(c->uri_.Get(), MONGOC_URI_CONNECTTIMEOUTMS,
                                 static_cast<int32_t>(deadline.count()));
  // A server that stops answering mid-scan ends the read after the read limit,
  // not after the driver's five minutes.
  mongoc_uri_set_option_as_int32(c->uri_.Get(), MONGOC_URI_SOCKETTIMEOUTMS,
                                 static_cast<int32_t>(readLimit.count()));
  c->client_.Reset(mongoc_client_new_from_uri_with_error(c->uri_.Get(), &error));
  if (!c->client_) return Status::Error(error.message);
  mongoc_client_set_error_api(c->client_.Get(), MONGOC_ERROR_API_VERSION_2);
  mongoc_client_set_stream_initiator(c->client_.Get(), &DeadlineClient::initiate, c.get());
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
  const int32_t connect_ms = me->clamp(mongoc_uri_get_option_as_int32(
      uri, MONGOC_URI_CONNECTTIMEOUTMS, MONGOC_DEFAULT_CONNECTTIMEOUTMS));
  mongoc_stream_t* inner = connectHost(host, connect_ms, error);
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

}  // namespace kestrune
