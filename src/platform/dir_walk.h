#pragma once
// A depth-first walk of a local directory tree that never follows symbolic
// links and reports every failure to its callback instead of giving up.

#include <functional>
#include <string>

namespace kestrune {

/// What the walk callback asks for after a visit.
enum class WalkStep {
  kContinue,  ///< go on (descend into a directory)
  kSkipDir,   ///< do not list this directory; at the root, end the walk
  kStop,      ///< end the whole walk; nothing more is visited
};

/// One visit: the entry's path, whether it is a directory (a symbolic link
/// never is), and an errno value (0 when the visit carries no error).
using WalkVisit = std::function<WalkStep(const std::string& path, bool isDir, int err)>;

/// Walks the tree at root, calling visit for every entry:
/// - the root first, with root unchanged and examined with lstat; a root that
///   cannot be examined (a path holding a NUL byte included) is visited once
///   with the error and the walk ends;
/// - a directory before its contents, entries in ascending byte order of their
///   names, depth first; "." and ".." never appear as children;
/// - a child's path is its parent's path, "/" and its name, lexically cleaned;
/// - a directory whose listing fails is visited a second time with the error;
///   entries read before the failure are visited after that as usual.
/// kSkipDir answered for a non-directory acts as kContinue.
void WalkTree(const std::string& root, const WalkVisit& visit);

/// The system's text for an error number that WalkTree reports, starting in
/// lower case ("no such file or directory").
std::string WalkErrorText(int err);

}  // namespace kestrune
