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

DeadlineStream* Self(mongoc_stream_t* s) { return reinterpret_cast<DeadlineStream*>(s); }

void DestroyStream(mongoc_stream_t* s) {
  mongoc_stream_destroy(Self(s)->inner);
  delete Self(s);
}

void FailedStream(mongoc_stream_t* s) {
  mongoc_stream_failed(Self(s)->inner);
  delete Self(s);
}

int CloseStream(mongoc_stream_t* s) { return mongoc_stream_close(Self(s)->inner); }

int FlushStream(mongoc_stream_t* s) { return mongoc_stream_flush(Self(s)->inner); }

ssize_t WritevStream(mongoc_stream_t* s, mongoc_iovec_t* iov, size_t iovcnt, int32_t timeoutMs) {
  return mongoc_stream_writev(Self(s)->inner, iov, iovcnt, Self(s)->owner->Clamp(timeoutMs));
}

ssize_t ReadvStream(mongoc_stream_t* s, mongoc_iovec_t* iov, size_t iovcnt, size_t minBytes,
                    int32_t timeoutMs) {
  return mongoc_stream_readv(Self(s)->inner, iov, iovcnt, minBytes,
                             Self(s)->owner->Clamp(timeoutMs));
}

int SetsockoptStream(mongoc_stream_t* s, int level, int optname, void* optval,
                     mongoc_socklen_t optlen) {
  return mongoc_stream_setsockopt(Self(s)->inner, level, optname, optval, optlen);
}

// Polling goes to the root of the chain (the socket), past this stream.
mongoc_stream_t* BaseStream(mongoc_stream_t* s) { return Self(s)->inner; }

bool CheckClosedStream(mongoc_stream_t* s) { return mongoc_stream_check_closed(Self(s)->inner); }

bool TimedOutStream(mongoc_stream_t* s) { return mongoc_stream_timed_out(Self(s)->inner); }

bool ShouldRetryStream(mongoc_stream_t* s) { return mongoc_stream_should_retry(Self(s)->inner); }

using AddrInfoHandle = UniqueHandle<addrinfo*, freeaddrinfo>;

/// Connects one socket to addr by expire_at (monotonic microseconds); null
/// with the system's error number in *err when it cannot.
mongoc_socket_t* ConnectSocket(int family, int type, int protocol, const sockaddr* addr,
                               socklen_t len, int64_t expireAt, int* err) {
  mongoc_socket_t* sock = mongoc_socket_new(family, type, protocol);
  if (sock == nullptr) {
    *err = errno;
    return nullptr;
  }
  if (mongoc_socket_connect(sock, addr, len, expireAt) != 0) {
    *err = mongoc_socket_errno(sock);
    mongoc_socket_destroy(sock);
    return nullptr;
  }
  return sock;
}

/// Opens a plain connection to host (each of its addresses in turn, all within
/// timeout_ms, or a local socket path), as the driver would for a URI without
/// TLS, but with the system's reason in the error text.
mongoc_stream_t* ConnectHost(const mongoc_host_list_t* host, int32_t timeoutMs,
                             bson_error_t* error) {
  const int64_t expireAt = bson_get_monotonic_time() + int64_t{timeoutMs} * 1000;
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
    sock = ConnectSocket(AF_UNIX, SOCK_STREAM, 0, reinterpret_cast<const sockaddr*>(&addr),
                         sizeof addr, expireAt, &err);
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
      sock = ConnectSocket(a->ai_family, a->ai_socktype, a->ai_protocol, a->ai_addr, a->ai_addrlen,
                           expireAt, &err);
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
  mongoc_client_set_stream_initiator(c->client_.Get(), &DeadlineClient::Initiate, c.get());
  return c;
}

int32_t DeadlineClient::Clamp(int32_t timeoutMs) const {
  if (!armed_ || timeoutMs == 0) return timeoutMs;
  auto left = std::chrono::duration_cast<milliseconds>(end_ - steady_clock::now()).count();
  if (left < 1) left = 1;
  if (timeoutMs < 0 || timeoutMs > left) return static_cast<int32_t>(left);
  return timeoutMs;
}

mongoc_stream_t* DeadlineClient::Initiate(const mongoc_uri_t* uri, const mongoc_host_list_t* host,
                                          void* self, bson_error_t* error) {
  auto* me = static_cast<DeadlineClient*>(self);
  const int32_t connectMs = me->Clamp(mongoc_uri_get_option_as_int32(
      uri, MONGOC_URI_CONNECTTIMEOUTMS, MONGOC_DEFAULT_CONNECTTIMEOUTMS));
  mongoc_stream_t* inner = ConnectHost(host, connectMs, error);
  if (inner == nullptr) return nullptr;

  auto* s = new DeadlineStream{};
  s->vtable.type = kDeadlineStreamType;
  s->vtable.destroy = DestroyStream;
  s->vtable.failed = FailedStream;
  s->vtable.close = CloseStream;
  s->vtable.flush = FlushStream;
  s->vtable.writev = WritevStream;
  s->vtable.readv = ReadvStream;
  s->vtable.setsockopt = SetsockoptStream;
  s->vtable.get_base_stream = BaseStream;
  s->vtable.check_closed = CheckClosedStream;
  s->vtable.timed_out = TimedOutStream;
  s->vtable.should_retry = ShouldRetryStream;
  s->inner = inner;
  s->owner = me;
  return &s->vtable;
}

}  // namespace kestrune
