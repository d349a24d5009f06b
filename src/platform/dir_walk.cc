#include "platform/dir_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "util/path_clean.h"
#include "util/unique_handle.h"

namespace kestrune {
namespace {

using DirHandle = UniqueHandle<DIR*, closedir>;

struct DirEntry {
  std::string name;
  bool isDir = false;
};

// Lists path into *out, sorted by name; returns 0 or the errno of the failure.
// Entries read before a failure stay in *out.
int ListDir(const std::string& path, std::vector<DirEntry>* out) {
  DirHandle dir(opendir(path.c_str()));
  if (!dir) return errno;
  int err = 0;
  for (;;) {
    errno = 0;
    const dirent* de = readdir(dir.Get());
    if (de == nullptr) {
      err = errno;
      break;
    }
    const std::string_view name = de->d_name;
    if (name == "." || name == "..") continue;
    bool isDir = de->d_type == DT_DIR;
    if (de->d_type == DT_UNKNOWN) {
      struct stat st;
      isDir = fstatat(dirfd(dir.Get()), de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
              S_ISDIR(st.st_mode);
    }
    out->push_back({std::string(name), isDir});
  }
  // std::string compares as unsigned bytes: ascending byte order.
  std::sort(out->begin(), out->end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return err;
}

// One directory being walked: its entries and the next one to visit.
struct Frame {
  std::string path;
  std::vector<DirEntry> entries;
  std::size_t next = 0;
};

// The walk keeps its own stack of open directories on the heap, so a deep
// tree costs memory in proportion to its depth but never the thread's stack.
class Walker {
 public:
  explicit Walker(const WalkVisit& visit) : visit_(visit) {}

  void Run(const std::string& root, bool isDir) {
    if (!Enter(root, isDir)) return;
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.next == top.entries.size()) {
        stack_.pop_back();
        continue;
      }
      const DirEntry& e = top.entries[top.next++];
      const bool childIsDir = e.isDir;
      std::string child = CleanPath(top.path + "/" + e.name);
      if (!Enter(std::move(child), childIsDir)) return;  // may grow the stack
    }
  }

 private:
  // Visits one entry and, for a directory to descend into, lists it and puts
  // it on the stack. False when the whole walk must stop.
  bool Enter(std::string path, bool isDir) {
    WalkStep step = visit_(path, isDir, 0);
    if (step == WalkStep::kStop) return false;
    if (!isDir || step == WalkStep::kSkipDir) return true;
    Frame f{std::move(path), {}, 0};
    if (const int err = ListDir(f.path, &f.entries); err != 0) {
      step = visit_(f.path, true, err);
      if (step == WalkStep::kStop) return false;
      if (step == WalkStep::kSkipDir) return true;
    }
    stack_.push_back(std::move(f));
    return true;
  }

  const WalkVisit& visit_;
  std::vector<Frame> stack_;
};

}  // namespace

void WalkTree(const std::string& root, const WalkVisit& visit) {
  // The system calls take C strings: a NUL byte would silently cut the path.
  if (root.find('\0') != std::string::npos) {
    visit(root, false, EINVAL);
    return;
  }
  struct stat st;
  if (lstat(root.c_str(), &st) != 0) {
    visit(root, false, errno);
    return;
  }
  Walker(visit).Run(root, S_ISDIR(st.st_mode));
}

std::string WalkErrorText(int err) {
  std::string text = std::generic_category().message(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace kestrune
