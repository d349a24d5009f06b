#pragma once
// The remote walk: depth first over an SFTP connection, each directory before
// its contents, entries in the server's order, links never followed.

#include <string>
#include <string_view>
#include <vector>

#include "clients/ssh/ssh_session.h"

namespace kestrune {

/// dir and name joined with "/" and cleaned.
std::string JoinRemotePath(std::string_view dir, std::string_view name);
/// The part after the last slash or backslash; "" when the path ends with one.
std::string_view RemoteBaseName(std::string_view path);

/// Walks a remote tree. The root is examined (without following a link) when
/// the walk is made. Each Step produces one entry: first the root, then, depth
/// first, the contents of each directory produced, unless SkipDir was called
/// for it. A directory is listed when the walk moves past it; when that fails,
/// it is produced once more, now failed, and none of its entries are.
class SshWalk {
 public:
  SshWalk(SshConnection& conn, std::string root);

  /// Moves to the next entry; false when the walk has ended.
  bool Step();
  /// Do not descend into the directory just produced (at the root: end).
  void SkipDir() { descend_ = false; }

  const std::string& Path() const { return cur_.path; }
  const SshEntry& Entry() const { return cur_.entry; }
  /// The entry could not be examined, or it is a directory that could not be listed.
  bool Failed() const { return !cur_.error.empty(); }
  /// Why it failed; empty when it did not.
  const std::string& Error() const { return cur_.error; }
  /// Whether the entry produced is the root.
  bool AtRoot() const { return cur_.root; }

 private:
  struct Item {
    std::string path;
    SshEntry entry;
    std::string error;  // why it could not be examined or listed
    bool root = false;
  };
  SshConnection& conn_;
  std::vector<Item> stack_;  // the next entry on top
  Item cur_;
  bool started_ = false;
  bool descend_ = false;
};

}  // namespace kestrune
