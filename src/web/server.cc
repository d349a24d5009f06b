#include "web/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <exception>

#include "web/api.h"
#include "web/routes.h"

namespace kestrune {
namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

// Every path, newlines and NUL bytes included.
constexpr const char* kAnyPath = R"([\s\S]*)";

void WriteReply(const Reply& reply, Response& res) {
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name.c_str(), value);
  res.set_content(reply.body, reply.contentType.empty() ? "text/plain; charset=utf-8"
                                                        : reply.contentType.c_str());
}

// The text of the failure to bind and listen on a free loopback port, for the
// console line when even the fallback bind failed.
std::string LoopbackBindError() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::strerror(errno);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string err = "no free port";
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) {
    err = std::strerror(errno);
  }
  close(fd);
  return err;
}

// Only SO_REUSEADDR: the library's default also sets SO_REUSEPORT, which would
// let a second process share the port. Close-on-exec, so the browser opener
// never inherits the listener.
void ListenerOptions(socket_t sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  fcntl(sock, F_SETFD, FD_CLOEXEC);
}

// Set while a connection's thread handles a request whose body was refused
// unread, or not read to its end: the connection closes after the reply, since
// what follows on it is not the start of another request.
thread_local bool tCloseAfterReply = false;

// Waits at most ms for events on fd; true when they came (or the peer hung up).
bool WaitFor(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  int r;
  do {
    r = poll(&p, 1, ms);
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

int ToMillis(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

void SocketAddress(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  auto* sa = reinterpret_cast<sockaddr*>(&addr);
  if ((peer ? getpeername(fd, sa, &len) : getsockname(fd, sa, &len)) != 0) return;
  std::array<char, NI_MAXHOST> host{};
  std::array<char, NI_MAXSERV> serv{};
  if (getnameinfo(sa, len, host.data(), host.size(), serv.data(), serv.size(),
                  NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    ip = host.data();
    port = std::atoi(serv.data());
  }
}

// One accepted connection, read through a small buffer, every wait bounded.
class ConnStream final : public httplib::Stream {
 public:
  ConnStream(int fd, int readMs, int writeMs) : fd_(fd), readMs_(readMs), writeMs_(writeMs) {}

  bool is_readable() const override { return WaitFor(fd_, POLLIN, readMs_); }
  bool is_writable() const override { return WaitFor(fd_, POLLOUT, writeMs_); }

  ssize_t read(char* ptr, size_t size) override {
    if (off_ < len_) {
      const std::size_t n = std::min(size, len_ - off_);
      std::memcpy(ptr, buf_.data() + off_, n);
      off_ += n;
      return static_cast<ssize_t>(n);
    }
    if (!is_readable()) return -1;
    if (size >= buf_.size()) return Receive(ptr, size);
    const ssize_t got = Receive(buf_.data(), buf_.size());
    if (got <= 0) return got;
    len_ = static_cast<std::size_t>(got);
    off_ = std::min(size, len_);
    std::memcpy(ptr, buf_.data(), off_);
    return static_cast<ssize_t>(off_);
  }

  using httplib::Stream::write;
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do {
      n = send(fd_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    SocketAddress(fd_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    SocketAddress(fd_, false, ip, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  ssize_t Receive(char* ptr, std::size_t size) {
    ssize_t n;
    do {
      n = recv(fd_, ptr, size, 0);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  int fd_;
  int readMs_;
  int writeMs_;
  std::array<char, 4096> buf_{};
  std::size_t off_ = 0;
  std::size_t len_ = 0;
};

// After a reply that leaves part of a request unread: stops sending, then reads
// and drops what the client still sends, at most 256 KiB and for at most a
// second, so that a client still sending can read the reply before the
// connection is reset.
void LingerClose(int fd) {
  shutdown(fd, SHUT_WR);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::seconds(1);
  std::array<char, 16384> sink{};
  for (std::size_t budget = 256 << 10; budget > 0;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0 || !WaitFor(fd, POLLIN, static_cast<int>(left))) break;
    const ssize_t n = recv(fd, sink.data(), std::min(sink.size(), budget), 0);
    if (n <= 0) break;
    budget -= static_cast<std::size_t>(n);
  }
}

// The library's server with its own connection loop: the same keep-alive
// rules, a wait between requests that notices a stop within a tenth of a
// second, and a connection that ends after a request whose body was refused
// unread, instead of the library reading the whole body to skip it.
class HttpServer final : public httplib::Server {
 private:
  bool process_and_close_socket(socket_t sock) override {
    ConnStream strm(sock, ToMillis(read_timeout_sec_, read_timeout_usec_),
                    ToMillis(write_timeout_sec_, write_timeout_usec_));
    bool ok = false;
    tCloseAfterReply = false;
    for (std::size_t left = keep_alive_max_count_; left > 0 && NextRequestArrives(sock); --left) {
      bool closed = false;
      ok = process_request(strm, left == 1, closed, nullptr);
      if (!ok || closed || tCloseAfterReply) break;
    }
    if (tCloseAfterReply) LingerClose(sock);
    tCloseAfterReply = false;
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return ok;
  }

  // Waits for the next request (or the client's hang-up) for the keep-alive
  // time; false when that passes or the server stops.
  bool NextRequestArrives(int sock) const {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    while (svr_sock_ != INVALID_SOCKET) {
      if (WaitFor(sock, POLLIN, 100)) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
    }
    return false;
  }
};

// The reply to a request is the last on its connection.
void CloseAfterReply(const Request& req) {
  tCloseAfterReply = true;
  Request& r = const_cast<Request&>(req);
  r.headers.erase("Connection");
  r.set_header("Connection", "close");
}

// Whether a body follows the request's head.
bool BodyFollows(const Request& req) {
  return req.has_header("Transfer-Encoding") ||
         (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
}

// A body length, declared as decimal digits, that is over the limit.
bool DeclaredTooLarge(const Request& req) {
  if (req.has_header("Transfer-Encoding") || req.get_header_value_count("Content-Length") != 1) {
    return false;
  }
  const std::string text = req.get_header_value("Content-Length");
  const char* const end = text.data() + text.size();
  std::uint64_t n = 0;
  const auto [stop, ec] = std::from_chars(text.data(), end, n);
  if (text.empty() || stop != end) return false;
  return ec == std::errc::result_out_of_range || n > kMaxBodyBytes;
}

std::string ErrorText(int status) {
  switch (status) {
    case 400:
      return "bad request";
    case 413:
      return "request body too large";
    case 414:
      return "request uri too long";
    case 416:
      return "range not satisfiable";
    default:
      return "request failed";
  }
}

}  // namespace

struct WebServer::Impl {
  explicit Impl(JobRegistry& j) : jobs(j) {}

  JobRegistry& jobs;
  HttpServer http;
  int port = 0;
  socket_t listenSock = INVALID_SOCKET;  // the socket of the latest bind attempt

  // Runs before the body is read: the guard, the redirect, the body limit,
  // and the request adjustments that make the library serve every method
  // alike. A request answered here has its body, if any, left unread, so its
  // connection ends with the reply.
  HandlerResponse PreRoute(const Request& req, Response& res) {
    if (AnsweredBeforeBody(req, res)) {
      if (BodyFollows(req)) CloseAfterReply(req);
      return HandlerResponse::Handled;
    }
    // The request object is ours to adjust before routing (the library hands it
    // over as const only by signature). Replies are never compressed or cut
    // into ranges; a body is read as it is, whatever its declared type; a
    // request without a length has an empty body; and since the library reads
    // bodies only for POST, PUT, PATCH and DELETE and routes no TRACE or
    // CONNECT, every method but HEAD is served as POST.
    Request& r = const_cast<Request&>(req);
    r.headers.erase("Accept-Encoding");
    r.headers.erase("Content-Type");
    r.ranges.clear();
    if (!r.has_header("Content-Length") && !r.has_header("Transfer-Encoding")) {
      r.set_header("Content-Length", "0");
    }
    if (r.method != "HEAD") r.method = "POST";
    return HandlerResponse::Unhandled;
  }

  bool AnsweredBeforeBody(const Request& req, Response& res) const {
    bool allowed =
        req.get_header_value_count("Host") == 1 && HostAllowed(req.get_header_value("Host"), port);
    for (std::size_t i = 0; allowed && i < req.get_header_value_count("Origin"); ++i) {
      allowed = OriginAllowed(req.get_header_value("Origin", i), port);
    }
    if (!allowed) {
      WriteReply(JsonErr(403, "forbidden"), res);
      return true;
    }
    if (const auto clean = RedirectPath(req.path)) {
      std::string location = EscapePath(*clean);
      if (const std::size_t q = req.target.find('?'); q != std::string::npos) {
        location += req.target.substr(q);
      }
      WriteReply(RedirectReply(location, req.method == "GET" || req.method == "HEAD"), res);
      return true;
    }
    if (DeclaredTooLarge(req)) {
      WriteReply(JsonErr(413, ErrorText(413)), res);
      return true;
    }
    return false;
  }

  void ServeWithBody(const Request& req, Response& res, const httplib::ContentReader& read) {
    std::string body;
    bool tooLarge = false;
    const bool ok = read([&](const char* data, std::size_t len) {
      if (body.size() + len > kMaxBodyBytes) {
        tooLarge = true;
        return false;
      }
      body.append(data, len);
      return true;
    });
    if (!ok) {
      // A chunked body stops being read at the limit; a body cut short or
      // malformed ends the connection too.
      CloseAfterReply(req);
      const int status = tooLarge || res.status == 413 ? 413 : 400;
      WriteReply(JsonErr(status, ErrorText(status)), res);
      return;
    }
    WriteReply(Route(jobs, req.path, body), res);
  }
};

WebServer::WebServer(JobRegistry& jobs) : impl_(std::make_unique<Impl>(jobs)) {
  httplib::Server& http = impl_->http;
  Impl* impl = impl_.get();
  http.set_socket_options([impl](socket_t sock) {
    ListenerOptions(sock);
    impl->listenSock = sock;
  });
  http.set_payload_max_length(kMaxBodyBytes);
  http.set_pre_routing_handler(
      [impl](const Request& req, Response& res) { return impl->PreRoute(req, res); });
  http.Post(kAnyPath,
            [impl](const Request& req, Response& res, const httplib::ContentReader& read) {
              try {
                impl->ServeWithBody(req, res, read);
              } catch (...) {
                WriteReply(JsonErr(500, "internal error"), res);
              }
            });
  // HEAD only (every other method is served as POST): no body is read.
  http.Get(kAnyPath, [impl](const Request& req, Response& res) {
    try {
      WriteReply(Route(impl->jobs, req.path, ""), res);
    } catch (...) {
      WriteReply(JsonErr(500, "internal error"), res);
    }
  });
  // Replies the library makes itself (malformed requests, limits) carry a
  // JSON error; replies of the routes are left alone.
  http.set_error_handler(httplib::Server::HandlerWithResponse([](const Request&, Response& res) {
    if (!res.body.empty()) return HandlerResponse::Unhandled;
    WriteReply(JsonErr(res.status, ErrorText(res.status)), res);
    return HandlerResponse::Handled;
  }));
  http.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
    WriteReply(JsonErr(500, "internal error"), res);
  });
}

WebServer::~WebServer() = default;

Result<int> WebServer::Bind() {
  int port = kListenPort;
  if (!impl_->http.bind_to_port("127.0.0.1", kListenPort)) {
    port = impl_->http.bind_to_any_port("127.0.0.1");
    if (port <= 0) return Status::Error(LoopbackBindError());
  }
  impl_->port = port;
  // The library listens with room for only 5 connections waiting to be
  // accepted: more clients connecting at once would have their attempts
  // dropped and retried a second later. Listening again enlarges the queue.
  listen(impl_->listenSock, SOMAXCONN);
  return port;
}

bool WebServer::Serve() { return impl_->http.listen_after_bind(); }

void WebServer::Stop() { impl_->http.stop(); }

}  // namespace kestrune
