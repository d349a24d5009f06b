/*
 * Drives the HTTP/1.x side of a connection with strings instead of a socket. Bytes go in through
 * Receive, a complete request comes out of TakeRequest, Serve takes its reply, and the bytes to
 * send pile up in Output. The phase tells how far the connection has got: reading a head, reading
 * a body, serving or closing. Refusals and redirects are written by the connection itself and
 * never reach Echo. Converse runs this cycle for whole exchanges, while the tests for timeouts and
 * bounds call the connection step by step to stop in a chosen phase.
 */
#include "web/http_connection.h"

#include <gtest/gtest.h>

#include <string>

#include "web/routes.h"

namespace kestrune {
namespace {

// Given to each connection and repeated in the Host line below. The two must agree, because a
// request without an acceptable host is answered with 403.
constexpr int kPort = 7833;
const std::string kHost = "Host: 127.0.0.1:7833\r\n";
// Sent with replies that leave the connection open. The text is the same on each of them: max
// isn't counted down as requests are used up.
const std::string kKeepAlive = "Keep-Alive: timeout=5, max=5\r\n";

// Answers every request with its path and body, as plain text.
Reply Echo(const RoutedRequest& req) {
  // Status and content type keep their defaults, which the expected text shows as 200 and
  // text/plain.
  Reply r;
  r.body = "path=" + req.path + " body=" + req.body;
  return r;
}

// Answers what is pending, including requests that become ready as earlier
// ones are answered.
void ServeAll(HttpConnection& c) {
  while (auto req = c.TakeRequest()) c.Serve(Echo(*req));
}

// Copies what the tests compare, since the connection itself is gone when Converse returns.
struct Conversation {
  std::string out;
  HttpConnection::Phase phase;
  // Whether the connection wants to linger when it is closed, as it does when a request body was
  // left unread.
  bool linger;
};

// Feeds input in pieces of `piece` bytes, answering as requests come, then
// (when end) the end of input.
Conversation Converse(std::string_view input, std::size_t piece, bool end) {
  HttpConnection c(kPort);
  // Stops early once the connection wants no more input, so whatever follows a request that closes
  // it is never fed. The last piece may be shorter, as substr cuts at the end.
  for (std::size_t at = 0; at < input.size() && c.WantsInput(); at += piece) {
    // Serving after each piece matters: a waiting request holds back the pipelined ones behind it
    // and limits how much input is taken.
    c.Receive(input.substr(at, piece));
    ServeAll(c);
  }
  if (end) {
    c.ReceiveEnd();
    ServeAll(c);
  }
  return {c.Output(), c.GetPhase(), c.LingerOnClose()};
}

// Expected headers stand in alphabetical order. "Connection: close" therefore goes before
// Content-Length, while Keep-Alive goes after Content-Type, and a reply carries one or the other.
std::string TextReply(std::string_view body, std::string_view connection = kKeepAlive) {
  std::string r = "HTTP/1.1 200 OK\r\n";
  // rfind from position 0 can match only at the start, so this tests for a prefix.
  const bool close = connection.rfind("Connection", 0) == 0;
  if (close) r += connection;
  r += "Content-Length: " + std::to_string(body.size()) +
       "\r\nContent-Type: text/plain; charset=utf-8\r\n";
  if (!close) r += connection;
  return r + "\r\n" + std::string(body);
}

// For refusals that also end the connection. The length counts the final line feed: "forbidden"
// gives a body of 22 bytes. Refusals that keep the connection open are spelled out in the cases
// instead.
std::string JsonError(int status, std::string_view reason, std::string_view message) {
  const std::string body = "{\"error\":\"" + std::string(message) + "\"}\n";
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
         "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nContent-Type: application/json\r\n\r\n" + body;
}

// Every case is fed whole, one byte at a time and in pieces of 7 bytes: the
// replies must not depend on how the bytes arrive.
TEST(HttpConnectionTest, RepliesByteForByte) {
  // One byte over the limit. The chunk size sent before it, 100001 in hexadecimal, is 1048577, the
  // same length the "declared too large" case announces.
  const std::string big(kMaxBodyBytes + 1, 'x');
  // A refusal closes the connection when the rest of the input can't be used: an unread body or a
  // head that didn't parse. With no body left, as in "no host", it stays open. In "path decoded",
  // %2F becomes a slash, %u0041 becomes A, and the invalid %zz is left as it is.
  struct Case {
    const char* name;
    std::string in;
    std::string want;
    bool closes;
  } cases[] = {
      {"get", "GET /x HTTP/1.1\r\n" + kHost + "\r\n", TextReply("path=/x body="), false},
      {"head gets the length and no body", "HEAD /x HTTP/1.1\r\n" + kHost + "\r\n",
       "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: 13\r\nContent-Type: "
       "text/plain; charset=utf-8\r\n" +
           kKeepAlive + "\r\n",
       false},
      {"body by length, any method", "PUT /x HTTP/1.1\r\n" + kHost + "Content-Length: 3\r\n\r\nabc",
       TextReply("path=/x body=abc"), false},
      {"chunked body with extension and trailer",
       "POST /x HTTP/1.1\r\n" + kHost +
           "Transfer-Encoding: chunked\r\n\r\n2;e=1\r\nab\r\n1\r\nc\r\n0\r\nT: 1\r\n\r\n",
       TextReply("path=/x body=abc"), false},
      {"expect gets 100 first",
       "POST /x HTTP/1.1\r\n" + kHost + "Expect: 100-continue\r\nContent-Length: 1\r\n\r\nz",
       "HTTP/1.1 100 Continue\r\n\r\n" + TextReply("path=/x body=z"), false},
      {"path decoded, fragment dropped, plus kept",
       "GET /a%2Fb%u0041+%zz?q=%41#frag HTTP/1.1\r\n" + kHost + "\r\n",
       TextReply("path=/a/bA+%zz body="), false},
      {"client asks to close",
       "GET /x HTTP/1.1\r\n" + kHost + "Connection: keep-alive, Close\r\n\r\n",
       TextReply("path=/x body=", "Connection: close\r\n"), true},
      {"HTTP/1.0 closes after its reply", "GET /x HTTP/1.0\r\n" + kHost + "\r\n",
       TextReply("path=/x body="), true},
      {"HTTP/1.0 with keep-alive stays",
       "GET /x HTTP/1.0\r\n" + kHost + "Connection: keep-alive\r\n\r\n", TextReply("path=/x body="),
       false},
      {"pipelined requests answered in order",
       "GET /a HTTP/1.1\r\n" + kHost + "\r\nGET /b HTTP/1.1\r\n" + kHost + "\r\n",
       TextReply("path=/a body=") + TextReply("path=/b body="), false},
      {"no host", "GET /x HTTP/1.1\r\n\r\n",
       "HTTP/1.1 403 Forbidden\r\nContent-Length: 22\r\nContent-Type: application/json\r\n" +
           kKeepAlive + "\r\n{\"error\":\"forbidden\"}\n",
       false},
      {"foreign origin, body left unread",
       "POST /x HTTP/1.1\r\n" + kHost +
           "Origin: http://evil.example\r\nContent-Length: 2\r\n\r\n{}",
       JsonError(403, "Forbidden", "forbidden"), true},
      {"two hosts", "GET /x HTTP/1.1\r\n" + kHost + kHost + "\r\n",
       "HTTP/1.1 403 Forbidden\r\nContent-Length: 22\r\nContent-Type: application/json\r\n" +
           kKeepAlive + "\r\n{\"error\":\"forbidden\"}\n",
       false},
      {"redirect keeps the query", "GET //x/../y?a=%20 HTTP/1.1\r\n" + kHost + "\r\n",
       "HTTP/1.1 301 Moved Permanently\r\nContent-Length: 43\r\nContent-Type: text/html; "
       "charset=utf-8\r\n" +
           kKeepAlive + "Location: /y?a=%20\r\n\r\n<a href=\"/y?a=%20\">Moved Permanently</a>.\n\n",
       false},
      {"redirect of a POST with a body",
       "POST //x HTTP/1.1\r\n" + kHost + "Content-Length: 2\r\n\r\n{}",
       "HTTP/1.1 301 Moved Permanently\r\nConnection: close\r\nContent-Length: 0\r\nContent-Type: "
       "text/plain; charset=utf-8\r\nLocation: /x\r\n\r\n",
       true},
      {"declared too large", "POST /x HTTP/1.1\r\n" + kHost + "Content-Length: 1048577\r\n\r\n",
       JsonError(413, "Payload Too Large", "request body too large"), true},
      {"chunked over the limit",
       "POST /x HTTP/1.1\r\n" + kHost + "Transfer-Encoding: chunked\r\n\r\n100001\r\n" + big,
       JsonError(413, "Payload Too Large", "request body too large"), true},
      {"target too long",
       "GET /" + std::string(kMaxTargetBytes, 'a') + " HTTP/1.1\r\n" + kHost + "\r\n",
       "HTTP/1.1 414 URI Too Long\r\nContent-Length: 33\r\nContent-Type: application/json\r\n" +
           kKeepAlive + "\r\n{\"error\":\"request uri too long\"}\n",
       false},
      {"header too large",
       "GET /x HTTP/1.1\r\n" + kHost + "X-Big: " + std::string(kMaxHeaderBytes, 'b') + "\r\n\r\n",
       JsonError(431, "Request Header Fields Too Large", "request header fields too large"), true},
      {"unknown method", "FOO /x HTTP/1.1\r\n" + kHost + "\r\n",
       JsonError(400, "Bad Request", "bad request"), true},
      {"unknown version", "GET /x HTTP/2.0\r\n" + kHost + "\r\n",
       JsonError(400, "Bad Request", "bad request"), true},
      {"garbage", "GARBAGE\r\n\r\n", JsonError(400, "Bad Request", "bad request"), true},
      {"conflicting lengths",
       "POST /x HTTP/1.1\r\n" + kHost + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       JsonError(400, "Bad Request", "bad request"), true},
      {"transfer coding other than chunked",
       "POST /x HTTP/1.1\r\n" + kHost + "Transfer-Encoding: gzip\r\n\r\n",
       JsonError(400, "Bad Request", "bad request"), true},
      {"malformed chunk",
       "POST /x HTTP/1.1\r\n" + kHost + "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
       JsonError(400, "Bad Request", "bad request"), true},
  };
  for (const Case& c : cases) {
    // Single bytes put a break at every position, even inside a CRLF or a chunk size, and 7 gives
    // breaks that don't line up with the lines.
    for (const std::size_t piece : {c.in.size(), std::size_t{1}, std::size_t{7}}) {
      const Conversation got = Converse(c.in, piece, false);
      EXPECT_EQ(got.out, c.want) << c.name << ", pieces of " << piece;
      // Compares two booleans, so a connection that closes when it should stay open fails as well.
      EXPECT_EQ(got.phase == HttpConnection::Phase::kClosing, c.closes)
          << c.name << ", pieces of " << piece;
    }
  }
}

TEST(HttpConnectionTest, FifthRequestIsTheLast) {
  std::string in;
  // Sends one request more than a connection may serve. The surplus one must get no reply at all.
  for (int i = 0; i < kKeepAliveRequests + 1; ++i) in += "GET /x HTTP/1.1\r\n" + kHost + "\r\n";
  std::string want;
  for (int i = 1; i < kKeepAliveRequests; ++i) want += TextReply("path=/x body=");
  // Only the last permitted reply announces the close. The ones before it still offer keep-alive.
  want += TextReply("path=/x body=", "Connection: close\r\n");
  const Conversation got = Converse(in, in.size(), false);
  EXPECT_EQ(got.out, want);
  EXPECT_EQ(got.phase, HttpConnection::Phase::kClosing);
}

// Input that ends between requests closes quietly, but input that ends inside a head or a body
// gets a 400. The complete request was answered before the end was known, so its reply still says
// keep-alive.
TEST(HttpConnectionTest, EndOfInput) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"nothing sent", "", ""},
      {"after a whole request, the reply still goes out", "GET /x HTTP/1.1\r\n" + kHost + "\r\n",
       TextReply("path=/x body=")},
      {"inside a header", "GET /x HTTP/1.1\r\n" + kHost,
       JsonError(400, "Bad Request", "bad request")},
      {"inside a body", "POST /x HTTP/1.1\r\n" + kHost + "Content-Length: 5\r\n\r\nab",
       JsonError(400, "Bad Request", "bad request")},
  };
  for (const Case& c : cases) {
    // The extra one keeps the piece size above zero for the empty input, and the input still goes
    // in as a whole.
    const Conversation got = Converse(c.in, c.in.size() + 1, true);
    EXPECT_EQ(got.out, c.want) << c.name;
    EXPECT_EQ(got.phase, HttpConnection::Phase::kClosing) << c.name;
  }
}

TEST(HttpConnectionTest, TimeOutByPhase) {
  HttpConnection idle(kPort);
  // Nothing was received, so there is no request to answer: the connection closes without a reply.
  idle.TimeOut();
  EXPECT_EQ(idle.GetPhase(), HttpConnection::Phase::kClosing);
  EXPECT_EQ(idle.Output(), "");

  HttpConnection head(kPort);
  // The request line is complete but the blank line that ends the head is not there yet.
  head.Receive("GET /x HTTP/1.1\r\n");
  EXPECT_EQ(head.GetPhase(), HttpConnection::Phase::kHead);
  head.TimeOut();
  EXPECT_EQ(head.Output(), JsonError(400, "Bad Request", "bad request"));
  EXPECT_EQ(head.GetPhase(), HttpConnection::Phase::kClosing);

  HttpConnection body(kPort);
  // Two of the five announced bytes have arrived, so the request can't be handed out.
  body.Receive("POST /x HTTP/1.1\r\n" + kHost + "Content-Length: 5\r\n\r\nab");
  EXPECT_EQ(body.GetPhase(), HttpConnection::Phase::kBody);
  body.TimeOut();
  EXPECT_EQ(body.Output(), JsonError(400, "Bad Request", "bad request"));

  // A request being served is not timed.
  HttpConnection serving(kPort);
  serving.Receive("GET /x HTTP/1.1\r\n" + kHost + "\r\n");
  ASSERT_EQ(serving.GetPhase(), HttpConnection::Phase::kServing);
  serving.TimeOut();
  EXPECT_EQ(serving.GetPhase(), HttpConnection::Phase::kServing);
}

TEST(HttpConnectionTest, UnreadBodyMeansLingerAndPipelinedInputIsBounded) {
  // There is no Host line, so the request is refused while its nine announced bytes are still to
  // come. The close must linger because the peer may still be sending them.
  const Conversation refused =
      Converse("POST /x HTTP/1.1\r\nContent-Length: 9\r\n\r\n", 1000, false);
  EXPECT_TRUE(refused.linger);
  // This request has no body and is read to its end. The connection closes too, but with nothing
  // outstanding it needs no linger.
  const Conversation asked =
      Converse("GET /x HTTP/1.1\r\n" + kHost + "Connection: close\r\n\r\n", 1000, false);
  EXPECT_FALSE(asked.linger);

  // While a request waits for its reply, input is taken only up to a bound.
  HttpConnection c(kPort);
  // TakeRequest is never called here, so the connection stays in the serving phase throughout the
  // loop.
  c.Receive("GET /x HTTP/1.1\r\n" + kHost + "\r\n");
  ASSERT_EQ(c.GetPhase(), HttpConnection::Phase::kServing);
  std::size_t taken = 0;
  // The second condition only ends the loop if WantsInput never turns false, so that a missing
  // bound shows up as a failure and not as an endless test.
  while (c.WantsInput() && taken < 10 * kMaxHeaderBytes) {
    c.Receive(std::string(4096, 'x'));
    taken += 4096;
  }
  // The bound is checked between pieces, so the total may pass kMaxHeaderBytes, but by less than
  // one piece of 4096 bytes.
  EXPECT_LT(taken, kMaxHeaderBytes + 4096);
}

}  // namespace
}  // namespace kestrune
