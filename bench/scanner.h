#pragma once
// The scanner executable run by a benchmark: started with a stand-in browser
// opener first on PATH (so no browser starts), its page address read from its
// console, stopped (SIGTERM, then waited for) when this goes.

#include <sys/types.h>

#include <string>

#include "support/temp_dir.h"

namespace kestrune::bench {

class Scanner {
 public:
  Scanner() = default;
  ~Scanner();
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  /// Starts program; false when it cannot start.
  bool Start(const std::string& program);
  /// The port from the "UI: http://127.0.0.1:PORT" line, or 0 after 10 s.
  int Port();
  /// Processor time used so far, in seconds (user and system).
  double CpuSeconds() const;
  /// Peak resident memory so far, in MB.
  double PeakMegabytes() const { return StatusMegabytes("VmHWM:"); }
  /// Resident memory now, in MB.
  double ResidentMegabytes() const { return StatusMegabytes("VmRSS:"); }

 private:
  double StatusMegabytes(const std::string& field) const;

  testing::TempDir dir_;
  pid_t pid_ = 0;
  int out_ = -1;
};

}  // namespace kestrune::bench
