/*
 * Builds small trees in a temporary folder, walks them with WalkTree and compares the complete,
 * ordered list of callback visits with a literal one. The Walk helper turns the callback into a
 * vector of Visit, so one equality check covers order, missing or extra entries, the directory
 * flag and the errno value. Its optional answer function sees each visit once it is recorded and
 * returns the reply that steers the rest of the walk.
 */
#include "platform/dir_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/privileges.h"
#include "support/temp_dir.h"

namespace kestrune {
namespace {

using testing::TempDir;

// Compared member by member, so a wrong flag or error code fails a test even when the path is
// right; err is 0 for a visit without an error.
struct Visit {
  std::string path;
  bool isDir;
  int err;
  bool operator==(const Visit&) const = default;
};

// gtest prints visits through this operator when a comparison fails. Unset parts are left out: a
// plain file shows as {/t/z}, an unlistable folder on Linux as {/t/locked dir err 13}.
std::ostream& operator<<(std::ostream& os, const Visit& v) {
  return os << "{" << v.path << (v.isDir ? " dir" : "") << (v.err ? " err " : "")
            << (v.err ? std::to_string(v.err) : "") << "}";
}

// Walks root and records every visit; answer decides each reply.
std::vector<Visit> Walk(const std::string& root,
                        std::function<WalkStep(const Visit&)> answer = nullptr) {
  std::vector<Visit> visits;
  WalkTree(root, [&](const std::string& path, bool isDir, int err) {
    visits.push_back({path, isDir, err});
    // The visit is stored before the answer is asked for, so the one that skips or stops is itself
    // in the result.
    return answer ? answer(visits.back()) : WalkStep::kContinue;
  });
  return visits;
}

TEST(WalkTreeTest, ByteOrderDepthFirstDirectoryFirst) {
  TempDir t;
  // By byte value B (0x42) and Z (0x5A) precede _ (0x5F) and a (0x61); after the bare "a" come '-'
  // (0x2D), '.' (0x2E) and '0' (0x30). The name starting with 0xC3 is last only if bytes compare
  // as unsigned; as signed chars it would be first.
  for (const char* f : {"a", "B", "_x", "a-b", "a.txt", "\xC3\xA9", "Z/inner", "Z/A/deep", "a0"}) {
    t.Write(f, "x");
  }
  const std::string& r = t.Path();
  const std::vector<Visit> want = {
      {r, true, 0},
      {r + "/B", false, 0},
      {r + "/Z", true, 0},
      {r + "/Z/A", true, 0},
      {r + "/Z/A/deep", false, 0},
      {r + "/Z/inner", false, 0},
      {r + "/_x", false, 0},
      {r + "/a", false, 0},
      {r + "/a-b", false, 0},
      {r + "/a.txt", false, 0},
      {r + "/a0", false, 0},
      {r + "/\xC3\xA9", false, 0},
  };
  EXPECT_EQ(Walk(r), want);
}

TEST(WalkTreeTest, LinksAreNotFollowed) {
  TempDir t;
  t.Write("real/f", "x");
  // The target is a folder, so a walk that followed the link would flag it as a directory and add
  // link/f.
  ASSERT_EQ(symlink((t / "real").c_str(), (t / "link").c_str()), 0);
  const std::string& r = t.Path();
  const std::vector<Visit> want = {
      {r, true, 0},
      {r + "/link", false, 0},
      {r + "/real", true, 0},
      {r + "/real/f", false, 0},
  };
  EXPECT_EQ(Walk(r), want);
  // A root that is a link is one non-directory visit.
  EXPECT_EQ(Walk(t / "link"), (std::vector<Visit>{{t / "link", false, 0}}));
}

TEST(WalkTreeTest, ChildPathsAreCleanedRootIsNot) {
  TempDir t;
  t.Write("d/sub/f", "x");
  struct Case {
    std::string root, firstChild;
  } cases[] = {
      {t / "d/./sub//", t / "d/sub/f"},
      {t / "d/sub/../sub", t / "d/sub/f"},
      {t.Path() + "//d///sub/", t / "d/sub/f"},
  };
  for (const Case& c : cases) {
    const std::vector<Visit> v = Walk(c.root);
    // Must stop the test on failure, because the next lines index both elements.
    ASSERT_EQ(v.size(), 2u) << c.root;
    EXPECT_EQ(v[0], (Visit{c.root, true, 0})) << c.root;
    EXPECT_EQ(v[1], (Visit{c.firstChild, false, 0})) << c.root;
  }
}

TEST(WalkTreeTest, RootThatCannotBeExaminedIsOneErrorVisit) {
  TempDir t;
  t.Write("f", "x");
  // The explicit length 3 keeps the NUL and the "/f" behind it; built from a plain C string, the
  // root would be just the existing temporary folder.
  const std::string withNul = t.Path() + std::string("\0/f", 3);
  struct Case {
    std::string root;
    int err;
  } cases[] = {
      {t / "missing", ENOENT},
      {t / "f/below-a-file", ENOTDIR},
      {withNul, EINVAL},  // never cut at the NUL (that would walk the folder)
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Walk(c.root), (std::vector<Visit>{{c.root, false, c.err}})) << c.root;
  }
}

TEST(WalkTreeTest, AnswersSkipAndStop) {
  TempDir t;
  for (const char* f : {"a/1", "a/2", "b/1", "c"}) t.Write(f, "x");
  const std::string& r = t.Path();
  // Skipping a directory leaves out its contents only.
  EXPECT_EQ(Walk(r,
                 [&](const Visit& v) {
                   return v.path == r + "/a" ? WalkStep::kSkipDir : WalkStep::kContinue;
                 }),
            (std::vector<Visit>{{r, true, 0},
                                {r + "/a", true, 0},
                                {r + "/b", true, 0},
                                {r + "/b/1", false, 0},
                                {r + "/c", false, 0}}));
  // Skipping the root ends the walk.
  EXPECT_EQ(Walk(r, [](const Visit&) { return WalkStep::kSkipDir; }),
            (std::vector<Visit>{{r, true, 0}}));
  // Stop ends everything, also from deep inside.
  EXPECT_EQ(Walk(r,
                 [&](const Visit& v) {
                   // The next entry would be a/2 in the same folder, so its absence shows that
                   // siblings are dropped too, not only the folders above.
                   return v.path == r + "/a/1" ? WalkStep::kStop : WalkStep::kContinue;
                 }),
            (std::vector<Visit>{{r, true, 0}, {r + "/a", true, 0}, {r + "/a/1", false, 0}}));
}

TEST(WalkTreeTest, UnlistableDirectoryIsVisitedAgainWithTheError) {
  TempDir t;
  for (const char* f : {"a/x", "locked/y", "z"}) t.Write(f, "x");
  // Mode 0 blocks listing the folder but not seeing its name from the parent, hence one normal
  // visit and then one with the error.
  ASSERT_EQ(chmod((t / "locked").c_str(), 0), 0);
  const std::string& r = t.Path();
  // Root passes permission checks, so without this a privileged run would list locked/y and never
  // get EACCES.
  testing::ScopedNoFileAccessOverride noOverride;
  EXPECT_EQ(Walk(r), (std::vector<Visit>{{r, true, 0},
                                         {r + "/a", true, 0},
                                         {r + "/a/x", false, 0},
                                         {r + "/locked", true, 0},
                                         {r + "/locked", true, EACCES},
                                         {r + "/z", false, 0}}));
}

}  // namespace
}  // namespace kestrune
