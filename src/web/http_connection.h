#pragma once
// One HTTP/1.1 connection without its socket: the bytes that arrive go in, the
// requests to route come out one at a time, their replies go back in, and the
// bytes to send come out. The server moves the bytes and runs the handlers;
// everything a request or reply looks like on the wire is decided here.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "web/api.h"

namespace kestrune {

/// A request ready for the router.
struct RoutedRequest {
  std::string path;  ///< percent-decoded, query and fragment removed
  std::string body;  ///< empty for HEAD
};

/// Requests answered on one connection before it closes, and the idle time
/// after which it closes, as the replies announce them.
inline constexpr int kKeepAliveRequests = 5;
inline constexpr int kKeepAliveSeconds = 5;
/// Largest request header, request line included.
inline constexpr std::size_t kMaxHeaderBytes = 64 << 10;
/// Longest request target.
inline constexpr std::size_t kMaxTargetBytes = 8192;

/// Not thread-safe: one thread at a time drives a connection.
class HttpConnection {
 public:
  enum class Phase {
    kIdle,     ///< waiting for the first byte of the next request
    kHead,     ///< part of a request header has arrived
    kBody,     ///< the header is complete, part of the body has arrived
    kServing,  ///< a request waits for its reply (TakeRequest, Serve)
    kClosing,  ///< no more requests: close once Output has been sent
  };

  /// port: the server's own port, for the Host and Origin checks.
  explicit HttpConnection(int port);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  /// Bytes that arrived. Call only while WantsInput.
  void Receive(std::string_view bytes);
  /// The peer will send nothing more: requests already received are still
  /// answered, then the connection closes.
  void ReceiveEnd();
  /// The connection waited too long: idle, it closes quietly; in the middle
  /// of a request's header or body, that request is answered 400 and the
  /// connection closes.
  void TimeOut();

  /// The request to route, once, when the phase turns to kServing.
  std::optional<RoutedRequest> TakeRequest();
  /// The reply to the request taken; parsing goes on with what is buffered.
  void Serve(const Reply& reply);

  /// Bytes to send, in order; the caller erases what it has sent.
  std::string& Output() { return out_; }
  Phase GetPhase() const { return phase_; }
  /// Whether the connection takes more input now: false while a request is
  /// served and much is already buffered, and once it is closing.
  bool WantsInput() const;
  /// Whether part of the last request was left unread: the connection should
  /// read and drop what the peer still sends for a moment before closing, so
  /// that the peer reads the reply instead of a reset.
  bool LingerOnClose() const { return linger_; }

 private:
  class Parser;

  void Advance();
  void OnHeader();
  void Answer(const Reply& reply, bool close);
  void Fail(int status);
  void Reset();
  std::size_t Buffered() const { return in_.size() - inPos_; }

  int port_;
  Phase phase_ = Phase::kIdle;
  std::unique_ptr<Parser> parser_;
  std::string in_;
  std::size_t inPos_ = 0;
  std::string out_;
  std::string path_;  // of the request being read, once its header passed the checks
  std::optional<RoutedRequest> request_;
  int served_ = 0;
  bool ended_ = false;
  bool linger_ = false;
};

}  // namespace kestrune
