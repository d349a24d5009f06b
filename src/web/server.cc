#include "web/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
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

void writeReply(const Reply& reply, Response& res) {
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name.c_str(), value);
  res.set_content(reply.body, reply.contentType.empty() ? "text/plain; charset=utf-8"
                                                        : reply.contentType.c_str());
}

// The text of the failure to bind and listen on a free loopback port, for the
// console line when even the fallback bind failed.
std::string loopbackBindError() {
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
void listenerOptions(socket_t sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  fcntl(sock, F_SETFD, FD_CLOEXEC);
}

std::string errorText(int status) {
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
  httplib::Server http;
  int port = 0;
  socket_t listenSock = INVALID_SOCKET;  // the socket of the latest bind attempt

  // Runs before the body is read: the guard, the redirect, and the request
  // adjustments that make the library serve every method alike.
  HandlerResponse preRoute(const Request& req, Response& res) {
    bool allowed =
        req.get_header_value_count("Host") == 1 && HostAllowed(req.get_header_value("Host"), port);
    for (std::size_t i = 0; allowed && i < req.get_header_value_count("Origin"); ++i) {
      allowed = OriginAllowed(req.get_header_value("Origin", i), port);
    }
    if (!allowed) {
      writeReply(jsonErr(403, "forbidden"), res);
      return HandlerResponse::Handled;
    }
    if (const auto clean = RedirectPath(req.path)) {
      std::string location = EscapePath(*clean);
      if (const std::size_t q = req.target.find('?'); q != std::string::npos) {
        location += req.target.substr(q);
      }
      writeReply(RedirectReply(location, req.method == "GET" || req.method == "HEAD"), res);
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

  void serveWithBody(const Request& req, Response& res, const httplib::ContentReader& read) {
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
      // A declared length over the limit is refused by the library (413)
      // after it skipped the body; a chunked body stops being read here.
      const int status = tooLarge || res.status == 413 ? 413 : 400;
      writeReply(jsonErr(status, errorText(status)), res);
      return;
    }
    writeReply(Route(jobs, req.path, body), res);
  }
};

WebServer::WebServer(JobRegistry& jobs) : impl_(std::make_unique<Impl>(jobs)) {
  httplib::Server& http = impl_->http;
  Impl* impl = impl_.get();
  http.set_socket_options([impl](socket_t sock) {
    listenerOptions(sock);
    impl->listenSock = sock;
  });
  http.set_payload_max_length(kMaxBodyBytes);
  http.set_pre_routing_handler(
      [impl](const Request& req, Response& res) { return impl->preRoute(req, res); });
  http.Post(kAnyPath,
            [impl](const Request& req, Response& res, const httplib::ContentReader& read) {
              try {
                impl->serveWithBody(req, res, read);
              } catch (...) {
                writeReply(jsonErr(500, "internal error"), res);
              }
            });
  // HEAD only (every other method is served as POST): no body is read.
  http.Get(kAnyPath, [impl](const Request& req, Response& res) {
    try {
      writeReply(Route(impl->jobs, req.path, ""), res);
    } catch (...) {
      writeReply(jsonErr(500, "internal error"), res);
    }
  });
  // Replies the library makes itself (malformed requests, limits) carry a
  // JSON error; replies of the routes are left alone.
  http.set_error_handler(httplib::Server::HandlerWithResponse([](const Request&, Response& res) {
    if (!res.body.empty()) return HandlerResponse::Unhandled;
    writeReply(jsonErr(res.status, errorText(res.status)), res);
    return HandlerResponse::Handled;
  }));
  http.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
    writeReply(jsonErr(500, "internal error"), res);
  });
}

WebServer::~WebServer() = default;

Result<int> WebServer::Bind() {
  int port = kListenPort;
  if (!impl_->http.bind_to_port("127.0.0.1", kListenPort)) {
    port = impl_->http.bind_to_any_port("127.0.0.1");
    if (port <= 0) return Status::Error(loopbackBindError());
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
