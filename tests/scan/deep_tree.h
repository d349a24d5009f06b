#pragma once
// Chains of nested folders deeper than the longest path the system calls
// accept: made and removed relative to open folders, never by a long path.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

namespace kestrune::testing {

/// Makes dir/d/d/... with `levels` folders named "d"; files maps a level
/// (1 is dir/d) to the content of a file "f.txt" made in that folder.
inline void MakeDeepChain(const std::string& dir, int levels,
                          const std::map<int, std::string>& files) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << dir;
  for (int level = 1; level <= levels; ++level) {
    ASSERT_EQ(mkdirat(fd, "d", 0755), 0) << "level " << level;
    const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    ASSERT_GE(next, 0) << "level " << level;
    fd = next;
    if (const auto f = files.find(level); f != files.end()) {
      const int file = openat(fd, "f.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ASSERT_GE(file, 0);
      ASSERT_EQ(write(file, f->second.data(), f->second.size()),
                static_cast<ssize_t>(f->second.size()));
      close(file);
    }
  }
  close(fd);
}

/// Removes the chain under dir made by MakeDeepChain: each step moves the
/// folder two levels down up to the top, so no path ever grows.
inline void RemoveDeepChain(const std::string& dir) {
  const int top = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return;
  for (;;) {
    const int d = openat(top, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (d < 0) break;
    unlinkat(d, "f.txt", 0);
    struct stat st;
    const bool deeper = fstatat(d, "d", &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (deeper) renameat(d, "d", top, "d.next");
    close(d);
    unlinkat(top, "d", AT_REMOVEDIR);
    if (!deeper || renameat(top, "d.next", top, "d") != 0) break;
  }
  close(top);
}

/// A folder for a deep chain, in memory (/dev/shm): making and removing
/// thousands of folders there costs no disk work. Removed with its chain.
class DeepTreeDir {
 public:
  DeepTreeDir() {
    char tmpl[] = "/dev/shm/kestrune-deep.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) ADD_FAILURE() << "mkdtemp under /dev/shm";
    path_ = tmpl;
  }
  ~DeepTreeDir() {
    RemoveDeepChain(path_);
    rmdir(path_.c_str());
  }
  DeepTreeDir(const DeepTreeDir&) = delete;
  DeepTreeDir& operator=(const DeepTreeDir&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace kestrune::testing
