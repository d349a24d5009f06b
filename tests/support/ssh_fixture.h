#pragma once
// Shared by the remote-scan tests: the test SSH server's settings, a fixture
// tree under its root, a home folder with a known_hosts file of our choosing,
// and running a scan to its end (support/job_findings.h reads the job).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "job/job.h"
#include "request/requests.h"
#include "scan/ssh_scan.h"
#include "support/job_findings.h"
#include "support/paths.h"

namespace kestrune::testing {

/// The settings of the server that tests/servers/sshd.sh started.
struct SshServer {
  std::string host, user, password, home, root, hostKey;
  int64_t port = 0, noSftpPort = 0;

  static SshServer FromEnv() {
    SshServer s;
    s.host = RequiredEnv("KS_SSH_HOST");
    s.user = RequiredEnv("KS_SSH_USER");
    s.password = RequiredEnv("KS_SSH_PASSWORD");
    s.home = RequiredEnv("KS_SSH_HOME");
    s.root = RequiredEnv("KS_SSH_ROOT");
    s.hostKey = RequiredEnv("KS_SSH_HOSTKEY");
    s.port = std::atoll(RequiredEnv("KS_SSH_PORT").c_str());
    s.noSftpPort = std::atoll(RequiredEnv("KS_SSH_NOSFTP_PORT").c_str());
    return s;
  }

  /// A request for path with every detector on and the server's own port.
  SshReq Request(const std::string& path) const {
    SshReq r;
    r.host = host;
    r.port = port;
    r.user = user;
    r.password = password;
    r.path = path;
    r.pii = true;
    r.cards = true;
    return r;
  }
};

/// A folder of its own under the server's fixture root, removed at the end.
/// Everything made in it is readable by the server's test user unless a mode
/// says otherwise.
class RemoteTree {
 public:
  explicit RemoteTree(const std::string& root) {
    std::string tmpl = root + "/t.XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp under " << root;
    dir_ = tmpl;
    chmod(dir_.c_str(), 0755);
  }
  ~RemoteTree() {
    std::error_code ec;
    // Make everything removable again, then remove it.
    for (auto it = std::filesystem::recursive_directory_iterator(
             dir_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_symlink()) chmod(it->path().c_str(), 0755);
    }
    std::filesystem::remove_all(dir_, ec);
  }
  RemoteTree(const RemoteTree&) = delete;
  RemoteTree& operator=(const RemoteTree&) = delete;

  const std::string& Dir() const { return dir_; }
  std::string Path(const std::string& rel) const { return dir_ + "/" + rel; }

  /// Writes a file (making its folders), with the given mode.
  std::string File(const std::string& rel, const std::string& content, mode_t mode = 0644) {
    std::string p = Path(rel);
    Dirs(std::filesystem::path(rel).parent_path().string());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
    chmod(p.c_str(), mode);
    return p;
  }
  std::string Dir(const std::string& rel, mode_t mode = 0755) {
    std::string p = Dirs(rel);
    chmod(p.c_str(), mode);
    return p;
  }
  std::string Link(const std::string& rel, const std::string& target) {
    std::string p = Path(rel);
    Dirs(std::filesystem::path(rel).parent_path().string());
    if (symlink(target.c_str(), p.c_str()) != 0) ADD_FAILURE() << "symlink " << p;
    return p;
  }
  std::string Fifo(const std::string& rel) {
    std::string p = Path(rel);
    if (mkfifo(p.c_str(), 0644) != 0) ADD_FAILURE() << "mkfifo " << p;
    return p;
  }

 private:
  std::string Dirs(const std::string& rel) {
    std::string p = rel.empty() ? dir_ : Path(rel);
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    for (std::filesystem::path q = p; q.string().size() > dir_.size(); q = q.parent_path()) {
      chmod(q.c_str(), 0755);
    }
    return p;
  }
  std::string dir_;
};

/// Points HOME at a folder while it lives; the scanner reads
/// HOME/.ssh/known_hosts from it.
class ScopedHome {
 public:
  explicit ScopedHome(const std::string& dir) {
    if (const char* old = std::getenv("HOME")) old_ = old;
    setenv("HOME", dir.c_str(), 1);
  }
  ~ScopedHome() {
    if (old_) {
      setenv("HOME", old_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

 private:
  std::optional<std::string> old_;
};

/// A temporary home folder whose .ssh/known_hosts holds the given lines
/// (no file at all when lines is nullopt), made current for its lifetime.
class TempHome {
 public:
  explicit TempHome(const std::optional<std::vector<std::string>>& lines,
                    const std::string& name = "home") {
    std::string tmpl = "/tmp/ks-ssh-home.XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
    base_ = tmpl;
    dir_ = base_ + "/" + name;
    std::filesystem::create_directories(dir_ + "/.ssh");
    if (lines) {
      std::ofstream out(dir_ + "/.ssh/known_hosts");
      for (const auto& l : *lines) out << l << "\n";
    }
    home_.emplace(dir_);
  }
  ~TempHome() {
    home_.reset();
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  const std::string& Dir() const { return dir_; }

 private:
  std::string base_, dir_;
  std::optional<ScopedHome> home_;
};

/// Runs the remote scanner on job to its end (its one finish included) on
/// this thread.
inline void RunSsh(Job& job, const SshReq& req,
                   std::chrono::milliseconds stallLimit = kSshStallLimit) {
  RunToEnd(job, [&](Job& j) { return ScanSsh(j, req, stallLimit); });
}

/// Runs a scan to its end on this thread and returns its job.
inline std::shared_ptr<Job> RunSshScan(const SshReq& req) {
  auto job = std::make_shared<Job>("ssh", "test");
  RunSsh(*job, req);
  return job;
}

}  // namespace kestrune::testing
