#include "scan/fs_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "util/path_clean.h"

namespace kestrune {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

struct DirEntry {
  std::string name;
  bool isDir = false;
};

// Lists path into *out, sorted by name; returns 0 or the errno of the failure.
// Entries read before a failure stay in *out.
int listDir(const std::string& path, std::vector<DirEntry>* out) {
  DirHandle dir(opendir(path.c_str()));
  if (!dir) return errno;
  int err = 0;
  for (;;) {
    errno = 0;
    const dirent* de = readdir(dir.get());
    if (de == nullptr) {
      err = errno;
      break;
    }
    const std::string_view name = de->d_name;
    if (name == "." || name == "..") continue;
    bool isDir = de->d_type == DT_DIR;
    if (de->d_type == DT_UNKNOWN) {
      struct stat st;
      isDir = fstatat(dirfd(dir.get()), de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
              S_ISDIR(st.st_mode);
    }
    out->push_back({std::string(name), isDir});
  }
  // std::string compares as unsigned bytes: ascending byte order.
  std::sort(out->begin(), out->end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return err;
}

// Returns false when the whole walk must stop.
bool walkEntry(const std::string& path, bool isDir, const WalkVisit& visit) {
  WalkStep step = visit(path, isDir, 0);
  if (step == WalkStep::kStop) return false;
  if (!isDir || step == WalkStep::kSkipDir) return true;
  std::vector<DirEntry> entries;
  if (const int err = listDir(path, &entries); err != 0) {
    step = visit(path, true, err);
    if (step == WalkStep::kStop) return false;
    if (step == WalkStep::kSkipDir) return true;
  }
  for (const DirEntry& e : entries) {
    if (!walkEntry(CleanPath(path + "/" + e.name), e.isDir, visit)) return false;
  }
  return true;
}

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
  walkEntry(root, S_ISDIR(st.st_mode), visit);
}

}  // namespace kestrune
