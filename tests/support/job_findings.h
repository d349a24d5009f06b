#pragma once
// Reading a job that a test ran: its findings as comparable records, its
// error text and whether it has ended.

#include <chrono>
#include <compare>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "job/job.h"

namespace kestrune::testing {

/// One finding as the tests compare it: the parts a finding's reader sees,
/// without the detail text and the flag that follow from its type.
struct Seen {
  std::string source;
  std::string location;
  std::string type;
  std::string masked;

  /// Equality, and an order (field by field) for comparing sorted lists.
  auto operator<=>(const Seen&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{" << s.source << " | " << s.location << " | " << s.type << " | " << s.masked
            << "}";
}

/// Six mask bullets, as the masks write them.
inline const std::string kBullet6 = "\u2022\u2022\u2022\u2022\u2022\u2022";

/// The findings the job recorded, in the order recorded.
inline std::vector<Seen> FindingsOf(const Job& job) {
  return job.WithLock([](const Job::Fields& f) {
    std::vector<Seen> out;
    out.reserve(f.findings.size());
    for (const Finding& x : f.findings) out.push_back({x.source, x.location, x.type, x.masked});
    return out;
  });
}

/// The error text the job ended with; empty when it ended without one or has
/// not ended.
inline std::string ErrorOf(const Job& job) {
  return job.WithLock([](const Job::Fields& f) { return f.err; });
}

/// Whether the job has been finished (and so no longer runs).
inline bool DoneOf(const Job& job) {
  return job.WithLock([](const Job::Fields& f) { return f.done && !f.running; });
}

/// Waits until the job has been finished. No time limit of its own: every
/// scanner's own limits end its scan, and ctest's limit ends a test that hangs.
inline void WaitUntilDone(const Job& job) {
  while (!DoneOf(job)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace kestrune::testing
