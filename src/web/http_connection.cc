#include "web/http_connection.h"

#include <algorithm>
#include <array>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <limits>
#include <utility>
#include <vector>

#include "util/ascii_case.h"
#include "util/escape.h"
#include "web/routes.h"

namespace kestrune {
namespace {

namespace http = boost::beast::http;
using boost::beast::error_code;
using BeastView = boost::beast::string_view;

std::string_view View(BeastView s) { return {s.data(), s.size()}; }

// Whether the comma-separated list names token, in any letter case.
bool ListHas(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (EqualsNoCase(item, token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 431:
      return "Request Header Fields Too Large";
    default:
      return "Internal Server Error";
  }
}

std::string ErrorText(int status) {
  switch (status) {
    case 413:
      return "request body too large";
    case 414:
      return "request uri too long";
    case 431:
      return "request header fields too large";
    default:
      return "bad request";
  }
}

// Appends the code point as UTF-8; surrogates and values past U+10FFFF
// append nothing.
void AppendCodePoint(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp >= 0xD800 && cp < 0xE000) {
    return;
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The value of the count hexadecimal digits at s[at], or none.
std::optional<unsigned> HexAt(std::string_view s, std::size_t at, std::size_t count) {
  if (at + count > s.size()) return std::nullopt;
  unsigned v = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    const int d = HexDigitValue(s[i]);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<unsigned>(d);
  }
  return v;
}

// Decodes %XX and %uXXXX escapes of a request path; a '%' that starts neither
// stays as it is, and '+' stays '+'.
std::string DecodePath(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 1 < s.size()) {
      if (s[i + 1] == 'u') {
        if (const auto cp = HexAt(s, i + 2, 4)) {
          AppendCodePoint(out, *cp);
          i += 5;
          continue;
        }
      } else if (const auto byte = HexAt(s, i + 1, 2)) {
        out.push_back(static_cast<char>(*byte));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Methods served; any other is refused as malformed.
bool KnownMethod(std::string_view m) {
  static constexpr std::array<std::string_view, 10> kMethods = {
      "GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};
  return std::find(kMethods.begin(), kMethods.end(), m) != kMethods.end();
}

// Errors of our own, carried through the parser as its error code.
const error_code kBodyTooLarge = http::error::body_limit;

}  // namespace

// The request parser: keeps what routing and the checks before it need, and
// the body, at most kMaxBodyBytes of it.
class HttpConnection::Parser final : public http::basic_parser<true> {
 public:
  Parser() {
    header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
    // The limit is checked after the header's checks and as the body arrives.
    body_limit(std::numeric_limits<std::uint64_t>::max());
  }

  std::string method;
  std::string target;
  int version = 0;
  int hostCount = 0;
  std::string host;
  std::vector<std::string> origins;
  std::optional<std::string> expect;
  bool transferEncoding = false;
  bool closeToken = false;
  bool keepAliveToken = false;
  std::string body;

 private:
  void on_request_impl(http::verb, BeastView methodText, BeastView targetText, int httpVersion,
                       error_code& ec) override {
    method = std::string(View(methodText));
    target = std::string(View(targetText));
    version = httpVersion;
    if (!KnownMethod(method)) ec = http::error::bad_method;
    if (version != 10 && version != 11) ec = http::error::bad_version;
  }

  void on_response_impl(int, BeastView, int, error_code& ec) override {
    ec = http::error::bad_version;
  }

  void on_field_impl(http::field name, BeastView, BeastView valueText, error_code&) override {
    const std::string_view value = View(valueText);
    if (value.empty()) return;  // a field without a value counts as absent
    switch (name) {
      case http::field::host:
        if (++hostCount == 1) host = std::string(value);
        break;
      case http::field::origin:
        origins.emplace_back(value);
        break;
      case http::field::expect:
        if (!expect) expect = std::string(value);
        break;
      case http::field::transfer_encoding:
        transferEncoding = true;
        break;
      case http::field::connection:
        closeToken = closeToken || ListHas(value, "close");
        keepAliveToken = keepAliveToken || ListHas(value, "keep-alive");
        break;
      default:
        break;
    }
  }

  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}

  std::size_t on_body_impl(BeastView piece, error_code& ec) override { return Append(piece, ec); }
  void on_chunk_header_impl(std::uint64_t, BeastView, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, BeastView piece, error_code& ec) override {
    return Append(piece, ec);
  }
  void on_finish_impl(error_code&) override {}

  std::size_t Append(BeastView piece, error_code& ec) {
    if (body.size() + piece.size() > kMaxBodyBytes) {
      ec = kBodyTooLarge;
      return 0;
    }
    body.append(piece.data(), piece.size());
    return piece.size();
  }
};

HttpConnection::HttpConnection(int port) : port_(port) {}

HttpConnection::~HttpConnection() = default;

bool HttpConnection::WantsInput() const {
  if (phase_ == Phase::kClosing || ended_) return false;
  return phase_ != Phase::kServing || Buffered() < kMaxHeaderBytes;
}

void HttpConnection::Receive(std::string_view bytes) {
  if (inPos_ > 0 && inPos_ == in_.size()) {
    in_.clear();
    inPos_ = 0;
  } else if (inPos_ >= (64 << 10)) {
    in_.erase(0, inPos_);
    inPos_ = 0;
  }
  in_.append(bytes);
  Advance();
}

void HttpConnection::ReceiveEnd() {
  ended_ = true;
  Advance();
}

void HttpConnection::TimeOut() {
  if (phase_ == Phase::kIdle) {
    phase_ = Phase::kClosing;
  } else if (phase_ == Phase::kHead || phase_ == Phase::kBody) {
    Fail(400);
    linger_ = false;  // the peer is not sending anyway
  }
}

std::optional<RoutedRequest> HttpConnection::TakeRequest() {
  if (phase_ != Phase::kServing) return std::nullopt;
  return std::exchange(request_, {});
}

void HttpConnection::Advance() {
  while (phase_ == Phase::kIdle || phase_ == Phase::kHead || phase_ == Phase::kBody) {
    if (Buffered() == 0) {
      // The peer is done: a request it left unfinished is answered as malformed.
      if (ended_) {
        if (phase_ == Phase::kIdle) {
          phase_ = Phase::kClosing;
        } else {
          Fail(400);
        }
      }
      return;
    }
    if (phase_ == Phase::kIdle) {
      parser_ = std::make_unique<Parser>();
      phase_ = Phase::kHead;
    }
    error_code ec;
    const std::size_t used =
        parser_->put(boost::asio::const_buffer(in_.data() + inPos_, Buffered()), ec);
    inPos_ += used;
    if (ec == http::error::need_more) {
      if (used > 0) continue;
      if (ended_) Fail(400);
      return;
    }
    if (ec) {
      Fail(ec == http::error::header_limit ? 431 : ec == kBodyTooLarge ? 413 : 400);
      return;
    }
    if (phase_ == Phase::kHead && parser_->is_header_done()) {
      OnHeader();
      if (phase_ != Phase::kHead) continue;
      phase_ = Phase::kBody;
      parser_->eager(true);
    }
    if (phase_ == Phase::kBody && parser_->is_done()) {
      request_ = RoutedRequest{
          std::move(path_), parser_->method == "HEAD" ? std::string() : std::move(parser_->body)};
      phase_ = Phase::kServing;
    }
  }
}

// The checks made as soon as the header is complete, before any of the body
// is read. A request answered here has its body, if any, left unread, so its
// connection closes after the reply.
void HttpConnection::OnHeader() {
  Parser& p = *parser_;
  const bool bodyFollows = p.chunked() || p.content_length().value_or(0) > 0;
  if (p.transferEncoding && !p.chunked()) {
    Fail(400);
    return;
  }
  if (p.target.size() > kMaxTargetBytes) {
    Answer(JsonErr(414, ErrorText(414)), bodyFollows);
    return;
  }
  if (p.expect == "100-continue") out_ += "HTTP/1.1 100 Continue\r\n\r\n";

  bool allowed = p.hostCount == 1 && HostAllowed(p.host, port_);
  for (const std::string& origin : p.origins) allowed = allowed && OriginAllowed(origin, port_);
  if (!allowed) {
    Answer(JsonErr(403, "forbidden"), bodyFollows);
    return;
  }
  // The fragment is never the server's; the query is kept as sent.
  const std::string_view target = std::string_view(p.target).substr(0, p.target.find('#'));
  const std::size_t q = target.find('?');
  std::string path = DecodePath(target.substr(0, q));
  if (const auto clean = RedirectPath(path)) {
    std::string location = EscapePath(*clean);
    if (q != std::string_view::npos) location += target.substr(q);
    Answer(RedirectReply(location, p.method == "GET" || p.method == "HEAD"), bodyFollows);
    return;
  }
  if (p.content_length().value_or(0) > kMaxBodyBytes) {
    Answer(JsonErr(413, ErrorText(413)), true);
    return;
  }
  path_ = std::move(path);
}

void HttpConnection::Serve(const Reply& reply) {
  if (phase_ != Phase::kServing) return;
  Answer(reply, false);
  Advance();
}

// Appends the reply with the connection headers, then readies the connection
// for the next request, or closes it. bodyUnread: part of the request was not
// read, so nothing after it can be parsed.
void HttpConnection::Answer(const Reply& reply, bool bodyUnread) {
  const Parser& p = *parser_;
  const bool head = p.method == "HEAD";
  ++served_;
  const bool sayClose = bodyUnread || p.closeToken || served_ >= kKeepAliveRequests;
  const bool close = sayClose || (p.version == 10 && !p.keepAliveToken);

  std::vector<std::pair<std::string_view, std::string>> headers;
  if (head) headers.emplace_back("Accept-Ranges", "bytes");
  if (sayClose) {
    headers.emplace_back("Connection", "close");
  } else {
    headers.emplace_back("Keep-Alive", "timeout=" + std::to_string(kKeepAliveSeconds) +
                                           ", max=" + std::to_string(kKeepAliveRequests));
  }
  headers.emplace_back("Content-Length", std::to_string(reply.body.size()));
  headers.emplace_back("Content-Type",
                       reply.contentType.empty() ? "text/plain; charset=utf-8" : reply.contentType);
  for (const auto& [name, value] : reply.headers) headers.emplace_back(name, value);
  std::stable_sort(headers.begin(), headers.end(),
                   [](const auto& a, const auto& b) { return LessNoCase(a.first, b.first); });

  out_ += "HTTP/1.1 " + std::to_string(reply.status) + " " + ReasonPhrase(reply.status) + "\r\n";
  for (const auto& [name, value] : headers) {
    out_.append(name);
    out_ += ": ";
    out_ += value;
    out_ += "\r\n";
  }
  out_ += "\r\n";
  if (!head) out_ += reply.body;

  request_.reset();
  if (close) {
    phase_ = Phase::kClosing;
    linger_ = bodyUnread;
  } else {
    Reset();
  }
}

// Answers the request being read with a JSON error and closes: after a
// malformed request nothing that follows can be trusted to start another.
void HttpConnection::Fail(int status) {
  if (!parser_) parser_ = std::make_unique<Parser>();
  Answer(JsonErr(status, ErrorText(status)), true);
}

void HttpConnection::Reset() {
  parser_.reset();
  phase_ = Phase::kIdle;
}

}  // namespace kestrune
