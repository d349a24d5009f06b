#include "scan/ssh_scan.h"

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "clients/ssh/ssh_session.h"
#include "detect/scanner.h"
#include "platform/home.h"
#include "scan/deep_scan.h"
#include "scan/file_rules.h"
#include "scan/ssh_walk.h"

namespace kestrune {
namespace {

// Error texts come from the SSH library and from us; none should carry the
// password, and this makes sure of it.
std::string WithoutSecret(std::string text, const std::string& secret) {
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
  bool deep;
  const FindingSink& sink;
};

// One file entry (a regular file, a link or a special entry): ends in exactly
// one of the two counters.
void ScanFile(const ScanContext& cx, const std::string& path, const SshEntry& entry) {
  using Kind = SshEntry::Kind;
  if (entry.size == 0 || entry.size > static_cast<uint64_t>(cx.limit)) {
    cx.job.skipped.fetch_add(1);
    return;
  }
  // Opening a FIFO or a device can block the server for good: such entries,
  // and links to them, are passed over unopened.
  if (entry.kind == Kind::kSpecial ||
      (entry.kind == Kind::kLink && cx.conn.TargetKind(path) == Kind::kSpecial)) {
    cx.job.skipped.fetch_add(1);
    return;
  }
  SshFileRead read = cx.conn.Read(path, entry.size);
  if (read.outcome == SshFileRead::Outcome::kRead && cx.deep) {
    ScanDeep(cx.job, cx.host + ":" + path, read.bytes, cx.limit, cx.opts, cx.sink);
    return;
  }
  if (read.outcome != SshFileRead::Outcome::kRead || LooksBinary(read.bytes)) {
    cx.job.skipped.fetch_add(1);
    return;
  }
  ScanText(read.bytes, cx.host + ":" + path, cx.opts, cx.sink);
  cx.job.scanned.fetch_add(1);
}

// Connects, starts SFTP and walks; the connection closes when it goes out of
// scope, before the job is finished.
Status Run(Job& job, const SshReq& req, std::chrono::milliseconds stallLimit) {
  SshSettings settings;
  settings.host = req.host;
  settings.port = req.port;
  settings.user = req.user;
  settings.password = req.password;
  if (std::string home = HomeDir(); !home.empty()) {
    settings.knownHosts = home + "/.ssh/known_hosts";
  }
  settings.stallLimit = stallLimit;

  Result<std::unique_ptr<SshConnection>> opened = SshConnection::Open(settings);
  if (!opened.Ok()) {
    return Status::Error("SSH connection failed: " + WithoutSecret(opened.Error(), req.password));
  }
  std::unique_ptr<SshConnection> conn = std::move(opened).Value();
  if (Status s = conn->StartSftp(); !s.Ok()) {
    return Status::Error("SFTP failed: " + WithoutSecret(s.Message(), req.password));
  }

  const FindingSink sink = SinkFor(job);
  const ScanContext cx{
      job, *conn, req.host, SizeLimitBytes(req.maxMb), Options{req.cards, req.pii}, req.deep, sink};
  SshWalk walk(*conn, req.path);
  std::string rootError;  // the root could not be examined or listed
  while (walk.Step()) {
    if (job.Stopped()) break;
    if (walk.Failed()) {
      job.skipped.fetch_add(1);
      if (walk.AtRoot()) rootError = walk.Error();
      continue;
    }
    if (walk.Entry().kind == SshEntry::Kind::kDirectory) {
      if (kSkipDirs.count(std::string(RemoteBaseName(walk.Path()))) > 0) walk.SkipDir();
      continue;
    }
    ScanFile(cx, walk.Path(), walk.Entry());
  }
  if (!rootError.empty()) return Status::Error(RootError(req.path, rootError));
  return OkStatus();
}

}  // namespace

Status ScanSsh(Job& job, const SshReq& request, std::chrono::milliseconds stallLimit) {
  SshReq req = request;
  ApplyDefaults(req);
  try {
    return Run(job, req, stallLimit);
  } catch (const std::bad_alloc& e) {
    return Status::Error(std::string("remote scan failed: ") + e.what());
  }
}

}  // namespace kestrune
