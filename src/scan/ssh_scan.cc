#include "scan/ssh_scan.h"

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "clients/ssh/ssh_session.h"
#include "detect/scanner.h"
#include "platform/home.h"
#include "scan/file_rules.h"
#include "scan/ssh_walk.h"

namespace kestrune {
namespace {

// Error texts come from the SSH library and from us; none should carry the
// password, and this makes sure of it.
std::string withoutSecret(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (std::size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + 3)) {
    text.replace(at, secret.size(), "***");
  }
  return text;
}

struct ScanContext {
  Job& job;
  SshConnection& conn;
  const std::string& host;
  int64_t limit;
  Options opts;
  const FindingSink& sink;
};

// One file entry (a regular file, a link or a special entry): ends in exactly
// one of the two counters.
void scanFile(const ScanContext& cx, const std::string& path, const SshEntry& entry) {
  using Kind = SshEntry::Kind;
  if (entry.size == 0 || entry.size > static_cast<uint64_t>(cx.limit)) {
    cx.job.Skipped.fetch_add(1);
    return;
  }
  // Opening a FIFO or a device can block the server for good: such entries,
  // and links to them, are passed over unopened.
  if (entry.kind == Kind::kSpecial ||
      (entry.kind == Kind::kLink && cx.conn.TargetKind(path) == Kind::kSpecial)) {
    cx.job.Skipped.fetch_add(1);
    return;
  }
  SshFileRead read = cx.conn.Read(path, entry.size);
  if (read.outcome != SshFileRead::Outcome::kRead || LooksBinary(read.bytes)) {
    cx.job.Skipped.fetch_add(1);
    return;
  }
  ScanText(read.bytes, cx.host + ":" + path, cx.opts, cx.sink);
  cx.job.Scanned.fetch_add(1);
}

// Connects, starts SFTP and walks; the connection closes when it goes out of
// scope, before the job is finished.
Status run(Job& job, const SshReq& req, std::chrono::milliseconds stallLimit) {
  SshSettings settings;
  settings.host = req.Host;
  settings.port = req.Port;
  settings.user = req.User;
  settings.password = req.Password;
  if (std::string home = HomeDir(); !home.empty()) {
    settings.knownHosts = home + "/.ssh/known_hosts";
  }
  settings.stallLimit = stallLimit;

  Result<std::unique_ptr<SshConnection>> opened = SshConnection::Open(settings);
  if (!opened.ok()) {
    return Status::Error("SSH connection failed: " + withoutSecret(opened.error(), req.Password));
  }
  std::unique_ptr<SshConnection> conn = std::move(opened).value();
  if (Status s = conn->StartSftp(); !s.ok()) {
    return Status::Error("SFTP failed: " + withoutSecret(s.message(), req.Password));
  }

  const FindingSink sink = SinkFor(job);
  const ScanContext cx{job,  *conn, req.Host, SizeLimitBytes(req.MaxMb), Options{req.Cards, req.Pii},
                       sink};
  SshWalk walk(*conn, req.Path);
  while (walk.Step()) {
    if (job.stopped()) break;
    if (walk.failed()) {
      job.Skipped.fetch_add(1);
      continue;
    }
    if (walk.entry().kind == SshEntry::Kind::kDirectory) {
      if (kSkipDirs.count(std::string(RemoteBaseName(walk.path()))) > 0) walk.SkipDir();
      continue;
    }
    scanFile(cx, walk.path(), walk.entry());
  }
  return OkStatus();
}

}  // namespace

Status ScanSsh(Job& job, const SshReq& request, std::chrono::milliseconds stallLimit) {
  SshReq req = request;
  ApplyDefaults(req);
  try {
    return run(job, req, stallLimit);
  } catch (const std::bad_alloc& e) {
    return Status::Error(std::string("remote scan failed: ") + e.what());
  }
}

}  // namespace kestrune
