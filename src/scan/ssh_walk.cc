#include "scan/ssh_walk.h"

#include <utility>

namespace kestrune::ssh {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const std::size_t n = path.size();
  std::string out;
  std::size_t r = 0;
  std::size_t dotdot = 0;  // out is never cut below this length by ".."
  if (rooted) {
    out.push_back('/');
    r = dotdot = 1;
  }
  auto elementEnds = [&](std::size_t i) { return i == n || path[i] == '/'; };
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && elementEnds(r + 1)) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && elementEnds(r + 2)) {
      r += 2;
      if (out.size() > dotdot) {
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        dotdot = out.size();
      }
    } else {
      if (out.size() != (rooted ? 1u : 0u)) out += '/';
      for (; r < n && path[r] != '/'; ++r) out += path[r];
    }
  }
  return out.empty() ? "." : out;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return CleanPath(name);
  std::string joined(dir);
  joined += '/';
  joined += name;
  return CleanPath(joined);
}

std::string_view BaseName(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

Walk::Walk(Connection& conn, std::string root) : conn_(conn) {
  Item item;
  Result<Entry> e = conn_.Lstat(root);
  item.failed = !e.ok();
  if (e.ok()) item.entry = std::move(e).value();
  item.path = std::move(root);
  stack_.push_back(std::move(item));
}

bool Walk::Step() {
  if (started_ && descend_ && !cur_.failed && cur_.entry.kind == Entry::Kind::kDirectory) {
    Result<std::vector<Entry>> list = conn_.List(cur_.path);
    if (!list.ok()) {
      cur_.failed = true;
      stack_.push_back(std::move(cur_));
    } else {
      std::vector<Entry>& entries = list.value();
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        Item child;
        child.path = JoinPath(cur_.path, it->name);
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

}  // namespace kestrune::ssh
