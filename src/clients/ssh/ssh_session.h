#pragma once
// An SSH connection with its SFTP client: connect and log in with a password,
// check the host key against the user's known_hosts, and the few read-only
// file operations the remote scanner needs. Every wait on the server is
// bounded by a stall limit.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/status.h"

namespace kestrune {

/// Process-wide set-up of the SSH library. Idempotent and thread-safe; call
/// it once before any scan thread starts (the connection calls it as well).
Status InitSshLibrary();

/// Where to connect and how to log in.
struct SshSettings {
  std::string host;  ///< name or address, an IPv6 address optionally in brackets
  int64_t port = 22;
  std::string user;
  std::string password;
  std::string knownHosts;  ///< path of the OpenSSH known_hosts file to check against
  std::chrono::milliseconds stallLimit{30000};
};

/// One entry of a remote listing, with its attributes as listed (a link's own).
struct SshEntry {
  enum class Kind { kFile, kDirectory, kLink, kSpecial, kOther };
  std::string name;
  Kind kind = Kind::kOther;
  uint64_t size = 0;
};

/// What reading a file produced.
struct SshFileRead {
  enum class Outcome {
    kRead,     ///< opened; bytes holds what arrived before the end of the file or a failure
    kNotRead,  ///< it could not be opened (or no buffer of that size could be had)
    kStalled,  ///< the server stopped answering; the connection is gone
  };
  Outcome outcome = Outcome::kNotRead;
  std::string bytes;
};

/// A logged-in SSH connection and, once started, its SFTP client. Not
/// thread-safe: one connection per thread. The destructor closes the SFTP
/// client, then the connection.
class SshConnection {
 public:
  /// Connects (TCP bounded by 10 s), checks the host key and logs in. The
  /// error is the cause's text only; nothing is left open on failure.
  static Result<std::unique_ptr<SshConnection>> Open(const SshSettings& settings);
  ~SshConnection();
  SshConnection(const SshConnection&) = delete;
  SshConnection& operator=(const SshConnection&) = delete;

  /// Starts the SFTP client; the error is the cause's text.
  Status StartSftp();

  /// Attributes of path without following a link.
  Result<SshEntry> Lstat(const std::string& path);
  /// The entries of a directory in the server's order, without "." and "..".
  Result<std::vector<SshEntry>> List(const std::string& path);
  /// The kind of what path refers to after following links; kOther when it
  /// cannot be examined.
  SshEntry::Kind TargetKind(const std::string& path);
  /// Opens path and reads up to size bytes from its start with several
  /// requests in flight; stops at the end of the file or the first failure.
  SshFileRead Read(const std::string& path, uint64_t size);

 private:
  struct Impl;
  explicit SshConnection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrune
