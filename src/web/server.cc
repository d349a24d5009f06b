#include "web/server.h"

#include <algorithm>
#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <exception>
#include <list>
#include <string>
#include <utility>

#include "platform/handles.h"
#include "web/http_connection.h"
#include "web/routes.h"

namespace kestrune {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

// Threads that run the handlers, so that one waiting on a job's lock or
// encoding a large reply never holds up the connections.
constexpr int kHandlerThreads = 4;
// After a reply that leaves part of a request unread: what is read and
// dropped at most, and for how long, before the connection closes.
constexpr std::size_t kLingerBytes = 256 << 10;
constexpr auto kLingerTime = std::chrono::seconds(1);
// How long accepting pauses when the process is out of descriptors.
constexpr auto kAcceptPause = std::chrono::milliseconds(50);

Reply RouteGuarded(JobRegistry& jobs, const RoutedRequest& req) {
  try {
    return Route(jobs, req.path, req.body);
  } catch (const std::exception&) {
    return JsonErr(500, "internal error");
  }
}

class Session;

// The listener, its connections and the handler threads.
struct ServerState {
  ServerState(JobRegistry& j, ServerLimits l) : jobs(j), limits(l) {}

  void Accept();
  void OnAccept(const error_code& ec, tcp::socket socket);

  JobRegistry& jobs;
  ServerLimits limits;
  int port = 0;
  bool failed = false;
  // Open connections, the one active longest ago first. Declared before the
  // I/O context, whose destruction may end sessions that remove themselves.
  std::list<Session*> sessions;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer acceptPause{io};
  asio::thread_pool handlers{kHandlerThreads};
};

// One accepted connection. Lives as long as an operation on it is pending;
// touched only on the I/O thread.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(ServerState& server, tcp::socket socket)
      : server_(server),
        socket_(std::move(socket)),
        timer_(server.io),
        conn_(server.port),
        where_(server.sessions.insert(server.sessions.end(), this)) {}

  ~Session() {
    if (!closed_) server_.sessions.erase(where_);
  }

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void Start() {
    Touch();
    Pump();
  }

  // Ends the connection at once; pending operations end with an error.
  void Close() {
    if (closed_) return;
    closed_ = true;
    server_.sessions.erase(where_);
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    timer_.cancel();
  }

 private:
  // Moves the connection on after every event: routes a finished request,
  // sends what is due, reads when input is wanted, ends a closing
  // connection once its last reply is out, and sets the next deadline.
  void Pump() {
    if (closed_ || lingering_) return;
    if (auto req = conn_.TakeRequest()) Dispatch(std::move(*req));
    if (!writing_ && (!sending_.empty() || !conn_.Output().empty())) Write();
    if (!reading_ && conn_.WantsInput()) Read();
    const HttpConnection::Phase phase = conn_.GetPhase();
    if (phase == HttpConnection::Phase::kClosing && !writing_ && sending_.empty() &&
        conn_.Output().empty()) {
      Finish();
      return;
    }
    if (phase == HttpConnection::Phase::kHead && lastPhase_ != phase) headStart_ = Clock::now();
    lastPhase_ = phase;
    SetDeadline(Deadline(phase));
  }

  Clock::time_point Deadline(HttpConnection::Phase phase) const {
    if (writing_) return progress_ + server_.limits.stall;
    switch (phase) {
      case HttpConnection::Phase::kIdle:
        return progress_ + server_.limits.idle;
      case HttpConnection::Phase::kHead:
        return headStart_ + server_.limits.header;
      case HttpConnection::Phase::kBody:
        return progress_ + server_.limits.stall;
      default:
        return Clock::time_point::max();
    }
  }

  void Dispatch(RoutedRequest req) {
    // The session is handed back to the I/O thread with the reply, so that it
    // is never released, and never ends, on a handler thread.
    asio::post(server_.handlers, [self = shared_from_this(), req = std::move(req)]() mutable {
      Reply reply = RouteGuarded(self->server_.jobs, req);
      asio::io_context& io = self->server_.io;
      asio::post(io, [self = std::move(self), reply = std::move(reply)] {
        if (self->closed_) return;
        self->conn_.Serve(reply);
        self->Pump();
      });
    });
  }

  void Read() {
    reading_ = true;
    socket_.async_read_some(
        asio::buffer(buf_),
        [self = shared_from_this()](const error_code& ec, std::size_t n) { self->OnRead(ec, n); });
  }

  void OnRead(const error_code& ec, std::size_t n) {
    reading_ = false;
    if (closed_) return;
    if (lingering_) {
      lingerLeft_ -= std::min(lingerLeft_, n);
      if (ec || lingerLeft_ == 0) {
        Close();
      } else {
        Read();
      }
      return;
    }
    if (ec == asio::error::eof) {
      conn_.ReceiveEnd();
    } else if (ec) {
      Close();
      return;
    } else {
      Touch();
      conn_.Receive(std::string_view(buf_.data(), n));
    }
    Pump();
  }

  void Write() {
    if (sending_.empty()) {
      sending_ = std::move(conn_.Output());
      conn_.Output().clear();
      sent_ = 0;
      progress_ = Clock::now();
    }
    writing_ = true;
    socket_.async_write_some(asio::buffer(sending_.data() + sent_, sending_.size() - sent_),
                             [self = shared_from_this()](const error_code& ec, std::size_t n) {
                               self->OnWritten(ec, n);
                             });
  }

  void OnWritten(const error_code& ec, std::size_t n) {
    writing_ = false;
    if (closed_) return;
    if (ec) {
      Close();
      return;
    }
    Touch();
    sent_ += n;
    if (sent_ == sending_.size()) {
      sending_.clear();
      sent_ = 0;
    }
    Pump();
  }

  // The last reply is out. When part of a request was left unread, stops
  // sending, then reads and drops what the peer still sends for a moment, so
  // that a peer still sending reads the reply before the connection resets.
  void Finish() {
    if (!conn_.LingerOnClose()) {
      Close();
      return;
    }
    lingering_ = true;
    lingerLeft_ = kLingerBytes;
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    SetDeadline(Clock::now() + kLingerTime);
    if (!reading_) Read();
  }

  // One timer per connection: it is re-armed only when a deadline comes
  // earlier than the one it waits for; a later deadline is checked when the
  // earlier one fires.
  void SetDeadline(Clock::time_point deadline) {
    deadline_ = deadline;
    if (timerArmed_ && deadline >= timer_.expiry()) return;
    timerArmed_ = true;
    timer_.expires_at(deadline);
    timer_.async_wait([self = shared_from_this()](const error_code& ec) {
      if (ec == asio::error::operation_aborted) return;  // re-armed or closed
      self->timerArmed_ = false;
      if (self->closed_) return;
      if (Clock::now() < self->deadline_) {
        self->SetDeadline(self->deadline_);
      } else {
        self->OnDeadline();
      }
    });
  }

  void OnDeadline() {
    if (lingering_ || writing_) {
      Close();
      return;
    }
    conn_.TimeOut();
    Pump();
  }

  // Marks the connection active now: it moves to the back of the idle order.
  void Touch() {
    progress_ = Clock::now();
    server_.sessions.splice(server_.sessions.end(), server_.sessions, where_);
  }

  ServerState& server_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  HttpConnection conn_;
  std::list<Session*>::iterator where_;
  std::array<char, 16384> buf_{};
  std::string sending_;
  std::size_t sent_ = 0;
  bool reading_ = false;
  bool writing_ = false;
  bool closed_ = false;
  bool lingering_ = false;
  std::size_t lingerLeft_ = 0;
  bool timerArmed_ = false;
  Clock::time_point deadline_ = Clock::time_point::max();
  Clock::time_point progress_;
  Clock::time_point headStart_;
  HttpConnection::Phase lastPhase_ = HttpConnection::Phase::kIdle;
};

}  // namespace

ServerLimits ServerLimits::ForDescriptorLimit(std::size_t descriptors) {
  ServerLimits limits;
  const std::size_t reserve = std::clamp<std::size_t>(descriptors / 4, 64, 256);
  limits.maxConnections = descriptors > 2 * reserve ? descriptors - reserve : descriptors / 2;
  return limits;
}

void ServerState::Accept() {
  acceptor.async_accept(
      [this](const error_code& ec, tcp::socket socket) { OnAccept(ec, std::move(socket)); });
}

void ServerState::OnAccept(const error_code& ec, tcp::socket socket) {
  if (!ec) {
    KeepFromChildren(socket.native_handle());
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    if (limits.maxConnections > 0 && sessions.size() >= limits.maxConnections) {
      sessions.front()->Close();
    }
    std::make_shared<Session>(*this, std::move(socket))->Start();
    Accept();
    return;
  }
  if (ec == asio::error::operation_aborted) return;  // stopping
  if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
      ec == asio::error::no_memory) {
    // Out of descriptors: make room, and try again shortly rather than at once.
    if (!sessions.empty()) sessions.front()->Close();
    acceptPause.expires_after(kAcceptPause);
    acceptPause.async_wait([this](const error_code& waited) {
      if (!waited) Accept();
    });
    return;
  }
  if (ec == asio::error::connection_aborted || ec == asio::error::try_again ||
      ec == asio::error::interrupted) {
    Accept();
    return;
  }
  failed = true;
  io.stop();
}

struct WebServer::Impl : ServerState {
  using ServerState::ServerState;
};

WebServer::WebServer(JobRegistry& jobs, ServerLimits limits)
    : impl_(std::make_unique<Impl>(jobs, limits)) {}

WebServer::~WebServer() = default;

Result<int> WebServer::Bind() {
  tcp::acceptor& acceptor = impl_->acceptor;
  const auto bindTo = [&](unsigned short port) -> error_code {
    error_code ec;
    if (acceptor.is_open()) acceptor.close(ec);
    // Only SO_REUSEADDR: no other process may share the port.
    if (acceptor.open(tcp::v4(), ec) ||
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec) ||
        acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec) ||
        acceptor.listen(asio::socket_base::max_listen_connections, ec)) {
      return ec;
    }
    // The browser opener must not inherit the listener.
    KeepFromChildren(acceptor.native_handle());
    return {};
  };
  if (bindTo(kListenPort)) {
    if (const error_code ec = bindTo(0)) return Status::Error(ec.message());
  }
  impl_->port = acceptor.local_endpoint().port();
  return impl_->port;
}

bool WebServer::Serve() {
  impl_->Accept();
  impl_->io.run();
  return !impl_->failed;
}

void WebServer::Stop() { impl_->io.stop(); }

}  // namespace kestrune
