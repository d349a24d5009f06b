/*
 * Walks a remote tree with an explicit stack instead of recursion. Each Step first lists the
 * directory the previous Step produced, then pops the next entry, so SkipDir has to be called
 * between the two.
 */
#include "scan/ssh_walk.h"

#include <utility>

#include "util/path_clean.h"

namespace kestrune {

std::string JoinRemotePath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return CleanPath(name);
  std::string joined(dir);
  joined += '/';
  joined += name;
  return CleanPath(joined);
}

std::string_view RemoteBaseName(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

SshWalk::SshWalk(SshConnection& conn, std::string root) : conn_(conn) {
  Item item;
  item.root = true;
  Result<SshEntry> e = conn_.Lstat(root);
  if (e.Ok()) {
    item.entry = std::move(e).Value();
  } else {
    // Failed() tests for a non-empty error, so an empty message needs a substitute.
    item.error = e.Error().empty() ? "cannot be examined" : e.Error();
  }
  item.path = std::move(root);
  stack_.push_back(std::move(item));
}

bool SshWalk::Step() {
  if (started_ && descend_ && cur_.error.empty() && cur_.entry.kind == SshEntry::Kind::kDirectory) {
    Result<std::vector<SshEntry>> list = conn_.List(cur_.path);
    if (!list.Ok()) {
      cur_.error = list.Error().empty() ? "cannot be listed" : list.Error();
      // The item keeps its root flag, and its error now stops the next Step from listing it again.
      stack_.push_back(std::move(cur_));
    } else {
      std::vector<SshEntry>& entries = list.Value();
      // Pushed in reverse, so that for a, b the entry a is on top and comes out first.
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        Item child;
        child.path = JoinRemotePath(cur_.path, it->name);
        child.entry = std::move(*it);
        stack_.push_back(std::move(child));
      }
    }
  }
  if (stack_.empty()) return false;
  cur_ = std::move(stack_.back());
  stack_.pop_back();
  started_ = true;
  descend_ = true;
  return true;
}

}  // namespace kestrune
