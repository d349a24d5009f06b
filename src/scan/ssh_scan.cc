#include "scan/ssh_scan.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "detect/scanner.h"
#include "platform/home.h"
#include "scan/fs_scan.h"
#include "scan/ssh_session.h"
#include "scan/ssh_walk.h"

namespace kestrune {
namespace {

constexpr std::chrono::milliseconds kStallLimit{30000};
// A zero byte among the first this many bytes marks a file as binary.
constexpr std::size_t kBinaryProbe = 512;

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

bool isBinary(std::string_view bytes) {
  return bytes.substr(0, kBinaryProbe).find('\0') != std::string_view::npos;
}

struct ScanContext {
  Job& job;
  ssh::Connection& conn;
  const std::string& host;
  int64_t limit;
  Options opts;
  const FindingSink& sink;
};

// One file entry (a regular file, a link or a special entry): ends in exactly
// one of the two counters.
void scanFile(const ScanContext& cx, const std::string& path, const ssh::Entry& entry) {
  using Kind = ssh::Entry::Kind;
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
  ssh::FileRead read = cx.conn.Read(path, entry.size);
  if (read.outcome != ssh::FileRead::Outcome::kRead || isBinary(read.bytes)) {
    cx.job.Skipped.fetch_add(1);
    return;
  }
  ScanText(read.bytes, cx.host + ":" + path, cx.opts, cx.sink);
  cx.job.Scanned.fetch_add(1);
}

// Steps 2 to 7: connect, start SFTP, walk, finish, close (the connection
// closes when it goes out of scope, after the job has been finished).
void run(Job& job, const SSHReq& req, std::chrono::milliseconds stallLimit,
         const FindingSink& sink) {
  ssh::Settings settings;
  settings.host = req.Host;
  settings.port = req.Port;
  settings.user = req.User;
  settings.password = req.Password;
  if (std::string home = HomeDir(); !home.empty()) {
    settings.knownHosts = home + "/.ssh/known_hosts";
  }
  settings.stallLimit = stallLimit;

  Result<std::unique_ptr<ssh::Connection>> opened = ssh::Connection::Open(settings);
  if (!opened.ok()) {
    job.finish("SSH connection failed: " + withoutSecret(opened.error(), req.Password));
    return;
  }
  std::unique_ptr<ssh::Connection> conn = std::move(opened).value();
  if (Status s = conn->StartSftp(); !s.ok()) {
    job.finish("SFTP failed: " + withoutSecret(s.message(), req.Password));
    return;
  }

  const ScanContext cx{job, *conn, req.Host, SizeLimitBytes(req.MaxMB), Options{req.Cards, req.PII},
                       sink};
  ssh::Walk walk(*conn, req.Path);
  while (walk.Step()) {
    if (job.stopped()) break;
    if (walk.failed()) {
      job.Skipped.fetch_add(1);
      continue;
    }
    if (walk.entry().kind == ssh::Entry::Kind::kDirectory) {
      if (skipDirs.count(std::string(ssh::BaseName(walk.path()))) > 0) walk.SkipDir();
      continue;
    }
    scanFile(cx, walk.path(), walk.entry());
  }
  job.finish();
}

}  // namespace

Status InitSshLibrary() { return ssh::InitLibrary(); }

void scanSSH(std::shared_ptr<Job> job, SSHReq req) {
  scanSSH(std::move(job), std::move(req), kStallLimit);
}

void scanSSH(std::shared_ptr<Job> job, SSHReq req, std::chrono::milliseconds stallLimit) {
  if (req.Port == 0) req.Port = 22;
  if (req.MaxMB <= 0) req.MaxMB = kDefaultMaxMB;
  if (req.Path.empty()) req.Path = "/";
  try {
    run(*job, req, stallLimit, SinkFor(job));
  } catch (const std::exception& e) {
    // Only an allocation failure can get here; the job must still end.
    if (job->withLock([](const Job::Fields& f) { return f.Running; })) {
      job->finish(std::string("remote scan failed: ") + e.what());
    }
  }
}

}  // namespace kestrune
