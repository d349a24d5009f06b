#include "support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace kestrune::testing {
namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

HttpReply ParseReply(const std::string& raw) {
  HttpReply r;
  const std::size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos || raw.compare(0, 9, "HTTP/1.1 ") != 0) {
    r.body = "no HTTP reply: " + raw.substr(0, 200);
    return r;
  }
  r.status = std::atoi(raw.c_str() + 9);
  std::size_t pos = raw.find("\r\n") + 2;
  while (pos < end) {
    const std::size_t eol = raw.find("\r\n", pos);
    const std::string line = raw.substr(pos, eol - pos);
    const std::size_t colon = line.find(':');
    std::size_t v = colon + 1;
    while (v < line.size() && line[v] == ' ') ++v;
    r.headers.emplace_back(line.substr(0, colon), line.substr(v));
    pos = eol + 2;
  }
  r.body = raw.substr(end + 4);
  if (const std::string len = r.Header("Content-Length"); !len.empty()) {
    r.body.resize(std::min<std::size_t>(r.body.size(), std::stoull(len)));
  }
  return r;
}

// Whether raw holds a whole reply whose length is known, so there is no need
// to wait for the server to close the connection.
bool ReplyComplete(const std::string& raw, bool head) {
  const std::size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  const HttpReply r = ParseReply(raw.substr(0, end + 4));
  const std::string len = r.Header("Content-Length");
  if (len.empty() || r.Header("Transfer-Encoding") != "") return false;
  return head || raw.size() - (end + 4) >= std::stoull(len);
}

}  // namespace

std::string HttpReply::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (EqualsNoCase(n, name)) return v;
  }
  return "";
}

std::size_t HttpReply::HeaderCount(std::string_view name) const {
  std::size_t n = 0;
  for (const auto& h : headers) n += EqualsNoCase(h.first, name) ? 1 : 0;
  return n;
}

namespace {

// Sends bytes on a new connection, as far as the server takes them, and reads
// what comes back until done(received) or the server closes; what came back,
// or the failure to connect. *sentOut, when given, gets the count sent.
// endSending: once everything is sent, the client sends nothing more (a
// request cut short is then answered at once instead of after the server's
// wait for the rest).
template <typename Done>
std::string Exchange(int port, int seconds, std::string_view bytes, bool endSending,
                     std::size_t* sentOut, Done done) {
  std::string out;
  const int fd = ConnectLoopback(port, seconds, &out);
  if (fd < 0) return out;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may answer before it read everything
    sent += static_cast<std::size_t>(n);
  }
  if (sentOut != nullptr) *sentOut = sent;
  if (endSending && sent == bytes.size()) shutdown(fd, SHUT_WR);
  char buf[65536];
  while (!done(out)) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return out;
}

}  // namespace

int ConnectLoopback(int port, int seconds, std::string* err) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *err = "socket: " + std::string(std::strerror(errno));
    return -1;
  }
  timeval tv{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    *err = "connect: " + std::string(std::strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

std::string SendRaw(int port, std::string_view bytes, std::size_t* sent) {
  const bool head = bytes.substr(0, 5) == "HEAD ";
  return Exchange(port, 120, bytes, true, sent,
                  [head](const std::string& out) { return ReplyComplete(out, head); });
}

std::string SendUntilClosed(int port, std::string_view bytes, std::size_t* sent) {
  return Exchange(port, 30, bytes, false, sent, [](const std::string&) { return false; });
}

HttpReply SendHttp(int port, const HttpRequest& req) {
  std::string raw = req.method + " " + req.target + " HTTP/1.1\r\n";
  if (req.sendHost) {
    raw += "Host: " + req.host.value_or("127.0.0.1:" + std::to_string(port)) + "\r\n";
  }
  for (const auto& [name, value] : req.headers) raw += name + ": " + value + "\r\n";
  if (!req.body.empty()) raw += "Content-Length: " + std::to_string(req.body.size()) + "\r\n";
  raw += "Connection: close\r\n\r\n";
  raw += req.body;
  return ParseReply(SendRaw(port, raw));
}

HttpReply HttpGet(int port, std::string target) {
  HttpRequest req;
  req.target = std::move(target);
  return SendHttp(port, req);
}

HttpReply HttpPost(int port, std::string target, std::string body) {
  HttpRequest req;
  req.method = "POST";
  req.target = std::move(target);
  req.body = std::move(body);
  return SendHttp(port, req);
}

}  // namespace kestrune::testing
