// Remote path forms: how entry paths are joined and cleaned below the root,
// and which base name decides whether a directory is skipped.
#include "scan/ssh_walk.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrune {
namespace {

TEST(SshPath, JoinCleansTheResult) {
  struct Case {
    const char* dir;
    const char* name;
    const char* want;
  };
  // A ".." element removes the one before it, so /data/x/.. joined with a.txt gives /data/a.txt.
  // At "/" there is nothing to remove and it vanishes, while leading ".." elements of a relative
  // path stay. Only whole "." and ".." elements are special: "..." and ".hidden" are kept, and a
  // backslash is an ordinary character here.
  const Case cases[] = {
      {"/", "etc", "/etc"},
      {"/data", "a.txt", "/data/a.txt"},
      {"/data/", "a.txt", "/data/a.txt"},
      {"/data//x///", "a.txt", "/data/x/a.txt"},
      {"/data/./x", "a.txt", "/data/x/a.txt"},
      {"/data/x/..", "a.txt", "/data/a.txt"},
      {"/..", "a.txt", "/a.txt"},
      {".", "a.txt", "a.txt"},
      {"./", "a.txt", "a.txt"},
      {"..", "a.txt", "../a.txt"},
      {"../../x", "a.txt", "../../x/a.txt"},
      {"rel/dir/", "a.txt", "rel/dir/a.txt"},
      {"", "a.txt", "a.txt"},
      {"/data", ".hidden", "/data/.hidden"},
      {"/data", "...", "/data/..."},
      {"/data", "back\\slash", "/data/back\\slash"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinRemotePath(c.dir, c.name), c.want)
        << "JoinRemotePath(\"" << c.dir << "\", \"" << c.name << "\")";
  }
}

TEST(SshPath, BaseNameAfterTheLastSlashOrBackslash) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Unlike in the join, a backslash also separates here, so /srv/a\b gives b. A trailing slash
  // leaves an empty name, so /srv/repo/.git/ does not yield .git.
  const Case cases[] = {
      {"/srv/repo/.git", ".git"},
      {"/srv/repo/.git/", ""},
      {".git", ".git"},
      {"C:\\repo\\.git", ".git"},
      {"/srv/a\\b", "b"},
      {"/", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RemoteBaseName(c.in), c.want) << "RemoteBaseName(\"" << c.in << "\")";
  }
}

}  // namespace
}  // namespace kestrune
