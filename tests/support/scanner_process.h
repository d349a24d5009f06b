#pragma once
// Starts the real scanner executable for integration tests.
//
//   ScannerProcess app;                      // started, console lines read
//   ASSERT_TRUE(app.ok()) << app.error();
//   HttpReply r = HttpPost(app.port(), "/api/scan/fs", R"({"path":"/tmp/x"})");
//   std::string progress = app.WaitDone();   // last /api/progress body
//
// Each instance gets its own temporary HOME and a PATH whose first entry holds
// a stand-in `xdg-open` that only records its arguments, so no real browser is
// ever started. The port is whatever the process printed (7833 or, when that
// is taken, a free one), so instances can run in parallel.

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kestrune::testing {

class ScannerProcess {
 public:
  struct Options {
    std::vector<std::string> env;  ///< extra "NAME=value" entries
    std::string workDir;           ///< the process's working folder ("" = the test's)
  };

  /// Starts the executable and reads its two console lines (at most 60 s).
  ScannerProcess();
  explicit ScannerProcess(Options options);
  /// Kills the process and anything it started (its process group), reaps it.
  ~ScannerProcess();
  ScannerProcess(const ScannerProcess&) = delete;
  ScannerProcess& operator=(const ScannerProcess&) = delete;

  /// Whether the process started and printed a page address.
  bool Ok() const { return port_ > 0; }
  /// Why it did not start (what it printed, or the failure).
  const std::string& Error() const { return error_; }
  int Port() const { return port_; }
  /// The process id, for reading /proc; -1 when it did not start.
  int Pid() const { return pid_; }
  /// "http://127.0.0.1:PORT".
  std::string Url() const;
  /// The console lines read at start-up, without their line feeds.
  const std::vector<std::string>& ConsoleLines() const { return lines_; }
  /// The temporary HOME of the process (empty folder at start).
  const std::string& Home() const { return home_; }

  /// Waits (at most 60 s) for the stand-in browser opener to be called and
  /// returns its arguments, one per line; "" when it was not called.
  std::string WaitForOpener() const;
  /// Posts body to a scan endpoint ("/api/scan/fs", ...); true when the scan
  /// started. A refused request is a test failure of its own.
  bool StartScan(const std::string& endpoint, const std::string& body) const;
  /// Polls /api/progress until it reports "done":true (at most 300 s) and
  /// returns that body; the last body seen when it never did.
  std::string WaitDone() const;
  /// Kills and reaps the process; returns everything it wrote to stdout and
  /// stderr after the console lines that were read.
  std::string StopAndCollectOutput();

 private:
  void Start(const Options& options);

  TempDir dir_;  // holds home/, bin/ and the opener's record
  std::string home_;
  int pid_ = -1;
  int outFd_ = -1;
  int port_ = 0;
  std::string error_;
  std::string pending_;  // output read past the console lines
  std::vector<std::string> lines_;
};

/// What a run to the end of the process gave.
struct ExitResult {
  int exitCode = -1;   ///< the exit status, or -1 when it did not exit normally
  std::string output;  ///< stdout and stderr together
};

/// Runs prefix (e.g. {"unshare", "-n"}) followed by the executable until it
/// exits (killed after 60 s), with the same stand-in opener and temp HOME.
ExitResult RunScannerToExit(const std::vector<std::string>& prefix);

}  // namespace kestrune::testing
