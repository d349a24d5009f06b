/*
 * Opens an SSH connection with a password and serves read-only SFTP calls over it. Open checks the
 * settings, connects, verifies the host key and only then sends the password. StartSftp must
 * succeed before the file operations, which use the SFTP handle without checking it. Login, SFTP
 * start-up, each file operation and the closing of the SFTP client run under an ArmedGuard, which
 * cuts the socket on a stall. Once the guard has tripped, the file operations return early,
 * because the connection cannot recover.
 */
#include "clients/ssh/ssh_session.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <stdexcept>

#include "clients/ssh/ssh_handles.h"
#include "clients/ssh/ssh_stall_guard.h"
#include "util/settings_check.h"

namespace kestrune {
namespace {

constexpr long kConnectTimeoutSeconds = 10;
// Reads are issued in requests of this size, this many at a time.
constexpr uint32_t kReadChunk = 64 * 1024;
// At most 16 * 64 KiB = 1 MiB is outstanding at once.
constexpr std::size_t kReadsInFlight = 16;

// The library takes C strings: a NUL byte would silently cut a setting or a
// path short, so that another user, password or file would be used.
bool HoldsNul(const std::string& s) { return s.find('\0') != std::string::npos; }

// The library's last error text, or fallback when it has none.
std::string ErrorText(ssh_session s, const char* fallback) {
  const char* e = ssh_get_error(s);
  return (e != nullptr && *e != '\0') ? std::string(e) : std::string(fallback);
}

// The library expands '%' sequences in the known_hosts path.
std::string EscapePercent(const std::string& path) {
  // "/home/a%b" becomes "/home/a%%b", which the library turns back into the real path.
  std::string out;
  for (char c : path) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// The host as known_hosts records it: bracketed with the port unless it is 22.
std::string HostLabel(const std::string& host, int64_t port) {
  // "db1" with port 2222 gives "[db1]:2222". Open has already removed brackets the user typed, so
  // they are not doubled.
  return port == 22 ? host : "[" + host + "]:" + std::to_string(port);
}

SshEntry ToEntry(sftp_attributes a) {
  SshEntry e;
  // The reply to a stat request carries no name, so the entry's name then stays empty.
  if (a->name != nullptr) e.name = a->name;
  switch (a->type) {
    case SSH_FILEXFER_TYPE_REGULAR:
      e.kind = SshEntry::Kind::kFile;
      break;
    case SSH_FILEXFER_TYPE_DIRECTORY:
      e.kind = SshEntry::Kind::kDirectory;
      break;
    case SSH_FILEXFER_TYPE_SYMLINK:
      e.kind = SshEntry::Kind::kLink;
      break;
    case SSH_FILEXFER_TYPE_SPECIAL:
      e.kind = SshEntry::Kind::kSpecial;
      break;
    default:
      e.kind = SshEntry::Kind::kOther;
  }
  // Without this flag the server sent no size, and the entry keeps 0.
  if ((a->flags & SSH_FILEXFER_ATTR_SIZE) != 0) e.size = a->size;
  return e;
}

// The host-key verdict as an error text; "" when the key is the recorded one.
std::string HostKeyProblem(ssh_session s, const SshSettings& st, const std::string& host) {
  const std::string label = HostLabel(host, st.port);
  // Any verdict but SSH_KNOWN_HOSTS_OK yields a text, an unexpected one through default, so Open
  // refuses to log in.
  switch (ssh_session_is_known_server(s)) {
    case SSH_KNOWN_HOSTS_OK:
      return "";
    case SSH_KNOWN_HOSTS_CHANGED:
      return "host key for " + label + " does not match the key recorded in " + st.knownHosts;
    case SSH_KNOWN_HOSTS_OTHER:
      return "host key for " + label + " is not of the type recorded in " + st.knownHosts;
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
      // Tells a host missing from a readable file apart from a file that is absent or unreadable.
      // It takes the unescaped path, since access() expands nothing.
      if (access(st.knownHosts.c_str(), R_OK) != 0) {
        return "cannot read the known hosts file " + st.knownHosts + ", so host " + label +
               " is not known";
      }
      return "host " + label + " is not recorded in " + st.knownHosts;
    case SSH_KNOWN_HOSTS_ERROR:
    default:
      return "cannot check the host key of " + label + ": " +
             ErrorText(s, "the known hosts file cannot be read");
  }
}

}  // namespace

Status InitSshLibrary() {
  static std::once_flag once;
  // Static, so later callers, which skip ssh_init, still see a failure of the first call; it is
  // not retried.
  static int rc = 0;
  std::call_once(once, [] { rc = ssh_init(); });
  return rc == 0 ? OkStatus() : Status::Error("cannot initialise the SSH library");
}

// Members are destroyed in reverse order, so the SFTP client goes before the session it runs on,
// even when Open fails before an SshConnection exists.
struct SshConnection::Impl {
  SshSessionHandle session;
  std::unique_ptr<StallGuard> guard;  // watches the session's socket
  SftpSessionHandle sftp;

  bool Lost() const { return guard->Tripped(); }
  // The cause in words for the statuses a walk meets, else the status.
  std::string SftpError(const char* what) const {
    // Comes first, because after the guard has cut the socket the SFTP status does not tell the
    // cause.
    if (Lost()) return "the server stopped answering";
    const int status = sftp_get_error(sftp.Get());
    if (status == SSH_FX_NO_SUCH_FILE || status == SSH_FX_NO_SUCH_PATH) {
      return "no such file or directory";
    }
    if (status == SSH_FX_PERMISSION_DENIED) return "permission denied";
    return std::string(what) + " failed (SFTP status " + std::to_string(status) + ")";
  }
};

SshConnection::SshConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SshConnection::~SshConnection() {
  if (impl_->sftp) {
    // Closing the SFTP client may wait on the server, so it is guarded too. The block ends before
    // the guard is destroyed, as armed still refers to it.
    ArmedGuard armed(*impl_->guard);
    impl_->sftp.Reset();
  }
  impl_->guard.reset();    // its duplicate of the socket first, so disconnecting closes it
  impl_->session.Reset();  // disconnect, then free
}

Result<std::unique_ptr<SshConnection>> SshConnection::Open(const SshSettings& st) {
  if (Status s = InitSshLibrary(); !s.Ok()) return s;
  if (Status s = CheckPort(st.port); !s.Ok()) return s;
  if (Status s = CheckNoNul({{"host", st.host}, {"user", st.user}, {"password", st.password}});
      !s.Ok()) {
    return s;
  }
  std::string host = st.host;
  // "[::1]" becomes "::1", the form in which HostLabel adds its own brackets.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  // "user@host" would silently replace the user.
  if (host.empty() || !IsPlainHost(host)) return Status::Error("invalid host name");
  if (st.knownHosts.empty()) return Status::Error("cannot find the user's home folder");

  auto impl = std::make_unique<Impl>();
  impl->session.Reset(ssh_new());
  // Borrowed from the handle; it stays valid when impl moves into conn, because the Impl itself
  // stays in place on the heap.
  ssh_session s = impl->session.Get();
  if (s == nullptr) return Status::Error("cannot create an SSH session");

  bool processConfig = false;  // ~/.ssh/config could change the port or trust an unknown host
  // The library reads option values through untyped pointers, so these variables must keep exactly
  // the types it expects.
  unsigned int port = static_cast<unsigned int>(st.port);
  long timeout = kConnectTimeoutSeconds;
  int nodelay = 1;
  const std::string knownHosts = EscapePercent(st.knownHosts);
  // With the global file set to /dev/null, only st.knownHosts can vouch for the host.
  if (ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &processConfig) < 0 ||
      ssh_options_set(s, SSH_OPTIONS_HOST, host.c_str()) < 0 ||
      ssh_options_set(s, SSH_OPTIONS_PORT, &port) < 0 ||
      ssh_options_set(s, SSH_OPTIONS_USER, st.user.c_str()) < 0 ||
      ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout) < 0 ||
      ssh_options_set(s, SSH_OPTIONS_NODELAY, &nodelay) < 0 ||
      ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, knownHosts.c_str()) < 0 ||
      ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") < 0) {
    return Status::Error(ErrorText(s, "invalid connection settings"));
  }

  if (ssh_connect(s) != SSH_OK) return Status::Error(ErrorText(s, "cannot connect"));
  // The guard needs the connected socket, so it cannot cover ssh_connect; the timeout option
  // bounds that step instead.
  impl->guard = std::make_unique<StallGuard>(ssh_get_fd(s), st.stallLimit);
  std::unique_ptr<SshConnection> conn(new SshConnection(std::move(impl)));

  // Must stay ahead of the login, or the password would go to a host whose identity is
  // unconfirmed.
  if (std::string problem = HostKeyProblem(s, st, host); !problem.empty()) {
    return Status::Error(problem);
  }
  {
    ArmedGuard armed(*conn->impl_->guard);
    // The null user name selects the one set through SSH_OPTIONS_USER.
    int rc = ssh_userauth_password(s, nullptr, st.password.c_str());
    if (rc != SSH_AUTH_SUCCESS) {
      if (conn->impl_->Lost()) return Status::Error("the server stopped answering");
      return Status::Error(rc == SSH_AUTH_PARTIAL ? "the server asks for more than a password"
                                                  : ErrorText(s, "the password was refused"));
    }
  }
  return conn;
}

Status SshConnection::StartSftp() {
  Impl& c = *impl_;
  ArmedGuard armed(*c.guard);
  // Local until sftp_init succeeds, so a failed start leaves c.sftp unchanged. Being declared
  // after armed, it is also freed while the guard still counts.
  SftpSessionHandle sftp(sftp_new(c.session.Get()));
  if (!sftp) {
    if (c.Lost()) return Status::Error("the server stopped answering");
    return Status::Error(ErrorText(c.session.Get(), "the server offers no SFTP subsystem"));
  }
  if (sftp_init(sftp.Get()) != SSH_OK) {
    if (c.Lost()) return Status::Error("the server stopped answering");
    return Status::Error(ErrorText(c.session.Get(), "the SFTP client could not start"));
  }
  c.sftp = std::move(sftp);
  return OkStatus();
}

Result<SshEntry> SshConnection::Lstat(const std::string& path) {
  Impl& c = *impl_;
  if (c.Lost()) return Status::Error("the server stopped answering");
  if (HoldsNul(path)) return Status::Error("invalid path: it holds a NUL byte");
  ArmedGuard armed(*c.guard);
  SftpAttributesHandle a(sftp_lstat(c.sftp.Get(), path.c_str()));
  if (!a) return Status::Error(c.SftpError("lstat"));
  return ToEntry(a.Get());
}

Result<std::vector<SshEntry>> SshConnection::List(const std::string& path) {
  Impl& c = *impl_;
  if (c.Lost()) return Status::Error("the server stopped answering");
  if (HoldsNul(path)) return Status::Error("invalid path: it holds a NUL byte");
  ArmedGuard armed(*c.guard);
  SftpDirHandle dir(sftp_opendir(c.sftp.Get(), path.c_str()));
  if (!dir) return Status::Error(c.SftpError("opendir"));
  std::vector<SshEntry> out;
  while (SftpAttributesHandle a{sftp_readdir(c.sftp.Get(), dir.Get())}) {
    // The limit applies to the gap between entries, not to the whole listing, so a huge directory
    // may take longer than one limit.
    armed.Progress();
    SshEntry e = ToEntry(a.Get());
    if (e.name == "." || e.name == "..") continue;
    out.push_back(std::move(e));
  }
  // sftp_readdir returns null both at the end and on failure; only the end-of-directory flag tells
  // them apart. A partial listing is dropped, not returned as complete.
  if (c.Lost() || sftp_dir_eof(dir.Get()) == 0) return Status::Error(c.SftpError("readdir"));
  return out;
}

SshEntry::Kind SshConnection::TargetKind(const std::string& path) {
  Impl& c = *impl_;
  if (c.Lost() || HoldsNul(path)) return SshEntry::Kind::kOther;
  ArmedGuard armed(*c.guard);
  SftpAttributesHandle a(sftp_stat(c.sftp.Get(), path.c_str()));
  return a ? ToEntry(a.Get()).kind : SshEntry::Kind::kOther;
}

SshFileRead SshConnection::Read(const std::string& path, uint64_t size) {
  Impl& c = *impl_;
  SshFileRead out;
  if (c.Lost()) {
    out.outcome = SshFileRead::Outcome::kStalled;
    return out;
  }
  if (HoldsNul(path)) return out;  // not read
  try {
    // Allocated before the file is opened, so a size that cannot be held ends as kNotRead without
    // a request to the server.
    out.bytes.resize(size);
  } catch (const std::bad_alloc&) {
    return out;  // not read
  } catch (const std::length_error&) {
    return out;
  }

  ArmedGuard armed(*c.guard);
  SftpFileHandle file(sftp_open(c.sftp.Get(), path.c_str(), O_RDONLY, 0));
  if (!file) {
    // Otherwise the zero-filled buffer would pass for content.
    out.bytes.clear();
    if (c.Lost()) out.outcome = SshFileRead::Outcome::kStalled;
    return out;
  }

  // Each request fills its own stretch of the buffer. A short answer is
  // followed up for the rest of its stretch; an end of file or a failure at
  // some offset means nothing from that offset on counts as delivered.
  struct Request {
    int id;
    uint64_t offset;
    uint32_t len;
  };
  std::deque<Request> pending;
  uint64_t end = size;  // the first offset known not to be delivered
  uint64_t next = 0;    // the first offset not yet requested
  // Seeks each time, because a follow-up lies behind next. On failure it leaves pending and end
  // alone; the callers lower end themselves.
  auto request = [&](uint64_t offset, uint32_t len) {
    if (sftp_seek64(file.Get(), offset) < 0) return false;
    int id = sftp_async_read_begin(file.Get(), len);
    if (id < 0) return false;
    pending.push_back({id, offset, len});
    return true;
  };
  for (;;) {
    // Testing next < end also keeps end - next from wrapping once end has dropped below next. A
    // size of 150000 gives requests of 65536, 65536 and 18928 bytes.
    while (pending.size() < kReadsInFlight && next < end) {
      uint32_t len = static_cast<uint32_t>(std::min<uint64_t>(kReadChunk, end - next));
      if (!request(next, len)) {
        end = next;
        break;
      }
      next += len;
    }
    if (pending.empty()) break;
    Request r = pending.front();
    pending.pop_front();
    int got = sftp_async_read(file.Get(), out.bytes.data() + r.offset, r.len, r.id);
    armed.Progress();
    // If the request at 65536 brings 1000 bytes, a follow-up asks for 64536 at 66536. Should that
    // one return 0, end becomes 66536 and bytes beyond it are cut off, even if they arrived.
    if (got <= 0 || static_cast<uint32_t>(got) > r.len) {
      // Takes the minimum because follow-ups queue behind later stretches, so offsets are not
      // handled in rising order.
      end = std::min(end, r.offset);
    } else if (static_cast<uint32_t>(got) < r.len && r.offset + got < end &&
               !request(r.offset + got, r.len - got)) {
      end = std::min(end, r.offset + got);
    }
  }
  // Leaves an unbroken run from the start of the file, without the unfilled zeros.
  out.bytes.resize(end);
  out.outcome = c.Lost() ? SshFileRead::Outcome::kStalled : SshFileRead::Outcome::kRead;
  return out;
}

}  // namespace kestrune
