#pragma once
// Running another program from a benchmark and timing it.

#include <string>
#include <vector>

namespace kestrune::bench {

/// Wall-clock and processor time of one finished child process.
struct ChildTimes {
  double wall = 0;  ///< seconds
  double user = 0;  ///< seconds of processor time in user mode
  double sys = 0;   ///< seconds of processor time in the kernel
  int status = -1;  ///< exit status, or -1 when it did not exit normally
  double Cpu() const { return user + sys; }
};

/// Runs argv (the program found on PATH) with its output discarded, waits for
/// it and returns its times; status stays -1 when it could not be started.
ChildTimes RunChild(const std::vector<std::string>& argv);

/// Processor time of the calling thread so far, in seconds.
double ThreadCpuSeconds();

}  // namespace kestrune::bench
