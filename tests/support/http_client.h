#pragma once
// A tiny HTTP/1.1 client over a raw loopback socket: it sends exactly the
// request described (no hidden headers but Host, Content-Length and
// Connection: close) and returns the reply as received, so tests can check
// status lines, headers and bodies byte for byte.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune::testing {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string target = "/";  ///< sent as written: path and query, not encoded
  std::string body;          ///< sent with Content-Length when not empty
  HttpHeaders headers;       ///< extra headers, sent after Host in this order
  /// The Host header: "127.0.0.1:PORT" when unset; no Host header when sendHost is false.
  std::optional<std::string> host;
  bool sendHost = true;
};

struct HttpReply {
  int status = 0;       ///< 0 when no reply could be read (the error is in body)
  HttpHeaders headers;  ///< in the order received
  std::string body;
  /// The first value of the header named name (any letter case); "" when absent.
  std::string Header(std::string_view name) const;
  /// How many headers are named name.
  std::size_t HeaderCount(std::string_view name) const;
};

/// A connection to 127.0.0.1:port whose sends and receives wait at most
/// seconds each; -1 with the error in *err when it cannot be made.
int ConnectLoopback(int port, int seconds, std::string* err);

/// Sends req to 127.0.0.1:port on a new connection and reads one reply: up to
/// its Content-Length, else until the server closes (at most 120 s).
HttpReply SendHttp(int port, const HttpRequest& req);
/// Sends raw bytes on a new connection, then ends the sending side, and
/// returns the raw bytes of the first reply, read as SendHttp does. Sending
/// stops early when the server closes the connection; *sent, when given, is
/// set to the number of bytes sent.
std::string SendRaw(int port, std::string_view bytes, std::size_t* sent = nullptr);
/// Sends raw bytes on a new connection, keeping it open for more requests,
/// and returns everything received until the server closes it (at most 30 s);
/// *sent as for SendRaw.
std::string SendUntilClosed(int port, std::string_view bytes, std::size_t* sent = nullptr);

HttpReply HttpGet(int port, std::string target);
HttpReply HttpPost(int port, std::string target, std::string body);

}  // namespace kestrune::testing
