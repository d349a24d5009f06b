// The remote walk and the per-file rules, against the real test SSH server.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/ssh_fixture.h"

namespace kestrune::testing {
namespace {

const std::string kBullet = "\u2022";

std::string Bullets(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += kBullet;
  return s;
}

class SshScanTest : public ::testing::Test {
 protected:
  SshServer server_ = SshServer::FromEnv();
  ScopedHome home_{server_.home};
  RemoteTree tree_{server_.root};

  std::string Source(const std::string& path) const { return server_.host + ":" + path; }
};

// Every eligible file of a tree is scanned once, with the host and the remote
// path as its source; the eight skipped names are left out at any depth, while
// hidden folders and names that differ only in case are walked.
TEST_F(SshScanTest, WalksTreeAndNamesSources) {
  tree_.File("top.txt", "nothing here\nmail alice@example.com please\n");
  tree_.File("sub/deeper/b.txt", "bob@example.org");
  tree_.File(".hidden/c.txt", "\n\ncarol@example.net\n");
  tree_.File(".dotfile", "dave@example.com");
  tree_.File("Node_Modules/e.txt", "erin@example.com");
  tree_.File("sub/GIT/f.txt", "frank@example.com");
  for (const char* skipped :
       {".git", "node_modules", ".svn", "__pycache__", "proc", "sys", "dev", ".Trash"}) {
    tree_.File(std::string("sub/") + skipped + "/x.txt", "zed@example.com");
    tree_.File(std::string(skipped) + "/y.txt", "zed@example.com");
  }
  auto job = RunSshScan(server_.Request(tree_.Dir()));

  EXPECT_TRUE(DoneOf(*job));
  EXPECT_EQ(ErrorOf(*job), "");
  EXPECT_EQ(job->scanned.load(), 6);
  EXPECT_EQ(job->skipped.load(), 0);
  std::vector<Seen> want = {
      {Source(tree_.Path("top.txt")), "line 2", "EMAIL", "al" + Bullets(3) + "@example.com"},
      {Source(tree_.Path("sub/deeper/b.txt")), "line 1", "EMAIL",
       "bo" + Bullets(1) + "@example.org"},
      {Source(tree_.Path(".hidden/c.txt")), "line 3", "EMAIL", "ca" + Bullets(3) + "@example.net"},
      {Source(tree_.Path(".dotfile")), "line 1", "EMAIL", "da" + Bullets(2) + "@example.com"},
      {Source(tree_.Path("Node_Modules/e.txt")), "line 1", "EMAIL",
       "er" + Bullets(2) + "@example.com"},
      {Source(tree_.Path("sub/GIT/f.txt")), "line 1", "EMAIL", "fr" + Bullets(3) + "@example.com"},
  };
  std::vector<Seen> got = FindingsOf(*job);
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
}

// A text of exactly n bytes whose last line holds an address, so a finding
// shows that the whole content was scanned.
std::string TextOfSize(std::size_t n, std::size_t zeroAt = std::string::npos) {
  const std::string tail = "\nzz@example.com";
  std::string s(n - tail.size(), 'a');
  s += tail;
  if (zeroAt != std::string::npos) s[zeroAt] = '\0';
  return s;
}

// The size limit, the empty file and the binary test, each on a single-file root.
TEST_F(SshScanTest, SizeAndBinaryRules) {
  struct Case {
    const char* name;
    std::size_t size;
    int64_t maxMb;
    std::size_t zeroAt;
    bool scanned;
  };
  const std::size_t npos = std::string::npos;
  const Case cases[] = {
      {"exactly the 1 MiB limit", 1048576, 1, npos, true},
      {"one byte over the 1 MiB limit", 1048577, 1, npos, false},
      {"exactly the default 10 MiB limit (maxMB 0)", 10485760, 0, npos, true},
      {"one byte over the default limit (maxMB -3)", 10485761, -3, npos, false},
      {"a zero byte at offset 511", 4096, 0, 511, false},
      {"a zero byte at offset 512", 4096, 0, 512, true},
      {"a zero byte at offset 0", 4096, 0, 0, false},
      {"a zero byte as the last of 100 bytes", 100, 0, 99, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path =
        tree_.File(std::string("size-") + std::to_string(&c - cases), TextOfSize(c.size, c.zeroAt));
    SshReq req = server_.Request(path);
    req.maxMb = c.maxMb;
    auto job = RunSshScan(req);
    EXPECT_EQ(ErrorOf(*job), "");
    EXPECT_EQ(job->scanned.load(), c.scanned ? 1 : 0);
    EXPECT_EQ(job->skipped.load(), c.scanned ? 0 : 1);
    std::size_t lines = c.size > 0 ? 2 : 0;
    std::vector<Seen> want;
    if (c.scanned) {
      want.push_back({Source(path), "line " + std::to_string(lines), "EMAIL", "zz@example.com"});
    }
    EXPECT_EQ(FindingsOf(*job), want);
  }
}

TEST_F(SshScanTest, EmptyFileIsSkipped) {
  std::string path = tree_.File("empty.txt", "");
  auto job = RunSshScan(server_.Request(path));
  EXPECT_EQ(job->scanned.load(), 0);
  EXPECT_EQ(job->skipped.load(), 1);
  EXPECT_EQ(ErrorOf(*job), "");
}

// What the root path decides: a base name in the skipped set (but not after a
// trailing slash), a single file, a root that is missing or cannot be listed,
// and paths that are cleaned below the root but kept as given at the root.
TEST_F(SshScanTest, RootPaths) {
  tree_.File(".git/inside.txt", "gina@example.com");
  tree_.File("dir/one.txt", "olga@example.com");
  tree_.File("locked/secret.txt", "sam@example.com");
  tree_.Dir("locked", 0700);  // owned by root: the test user cannot enter it
  struct Case {
    std::string root;
    int64_t scanned, skipped;
    std::vector<Seen> findings;
    std::string cause = "";  // why the root could not be read
  };
  const std::string email = "EMAIL";
  const Case cases[] = {
      {tree_.Path(".git"), 0, 0, {}},
      {tree_.Path(".git/"),
       1,
       0,
       {{Source(tree_.Path(".git/inside.txt")), "line 1", email,
         "gi" + Bullets(2) + "@example.com"}}},
      {tree_.Path("dir/one.txt"),
       1,
       0,
       {{Source(tree_.Path("dir/one.txt")), "line 1", email, "ol" + Bullets(2) + "@example.com"}}},
      {tree_.Path("dir//./one.txt"),
       1,
       0,
       {{Source(tree_.Path("dir//./one.txt")), "line 1", email,
         "ol" + Bullets(2) + "@example.com"}}},
      {tree_.Dir() + "//dir/",
       1,
       0,
       {{Source(tree_.Path("dir/one.txt")), "line 1", email, "ol" + Bullets(2) + "@example.com"}}},
      {tree_.Path("missing"), 0, 1, {}, "no such file or directory"},
      {tree_.Path("locked"), 0, 1, {}, "permission denied"},
      {tree_.Path("locked/secret.txt"), 0, 1, {}, "permission denied"},
      // Cut at the NUL byte it would name dir, which exists: it must not be scanned.
      {tree_.Path("dir") + std::string("\0/x", 3), 0, 1, {}, "invalid path: it holds a NUL byte"},
      {tree_.Path("dir/one.txt") + std::string("\0", 1),
       0,
       1,
       {},
       "invalid path: it holds a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("root " + c.root);
    auto job = RunSshScan(server_.Request(c.root));
    EXPECT_TRUE(DoneOf(*job));
    EXPECT_EQ(ErrorOf(*job),
              c.cause.empty() ? "" : "cannot read folder \"" + c.root + "\": " + c.cause);
    EXPECT_EQ(job->scanned.load(), c.scanned);
    EXPECT_EQ(job->skipped.load(), c.skipped);
    EXPECT_EQ(FindingsOf(*job), c.findings);
  }
}

// Links are never followed by the walk: a link is a file entry with its own
// listed size, and that many bytes are read from what it points to. A link to
// a FIFO or a device is passed over without being opened.
TEST_F(SshScanTest, LinksAndSpecialEntries) {
  // The link "short" lists the size of its target text "target.txt", 10
  // bytes, so only the first line of the target is read.
  tree_.File("target.txt", "ab@cd.com\nyy@example.com\n");
  tree_.File("dir/inner.txt", "ivan@example.com");
  tree_.Fifo("pipe");
  tree_.File("unreadable.txt", "uma@example.com", 0000);
  struct Case {
    const char* name;
    std::string link;    // relative to the tree
    std::string target;  // as written in the link
    int64_t scanned, skipped;
    std::vector<std::string> masked;
  };
  const Case cases[] = {
      {"link to a file", "short", "target.txt", 1, 0, {"ab@cd.com"}},
      {"link to a folder", "to-dir", "dir", 1, 0, {}},
      {"link to a FIFO", "to-pipe", "pipe", 0, 1, {}},
      {"link to a character device", "to-null", "/dev/null", 0, 1, {}},
      {"link to a link to a FIFO", "to-to-pipe", "to-pipe", 0, 1, {}},
      {"dangling link", "dangling", "nowhere-at-all", 0, 1, {}},
      {"link to an unreadable file", "to-unreadable", "unreadable.txt", 0, 1, {}},
  };
  for (const Case& c : cases) tree_.Link(c.link, c.target);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto job = RunSshScan(server_.Request(tree_.Path(c.link)));
    EXPECT_EQ(ErrorOf(*job), "");
    EXPECT_EQ(job->scanned.load(), c.scanned);
    EXPECT_EQ(job->skipped.load(), c.skipped);
    std::vector<std::string> masked;
    for (const Seen& f : FindingsOf(*job)) masked.push_back(f.masked);
    EXPECT_EQ(masked, c.masked);
  }

  // The same entries inside a tree: the FIFO itself (size 0) and the
  // unreadable file are skipped too, and the walk never enters "to-dir".
  auto job = RunSshScan(server_.Request(tree_.Dir()));
  EXPECT_EQ(ErrorOf(*job), "");
  EXPECT_EQ(job->scanned.load(), 4);  // target.txt, dir/inner.txt, short, to-dir
  EXPECT_EQ(job->skipped.load(), 7);
  std::vector<Seen> got = FindingsOf(*job);
  std::vector<Seen> want = {
      {Source(tree_.Path("target.txt")), "line 1", "EMAIL", "ab@cd.com"},
      {Source(tree_.Path("target.txt")), "line 2", "EMAIL", "yy@example.com"},
      {Source(tree_.Path("dir/inner.txt")), "line 1", "EMAIL", "iv" + Bullets(2) + "@example.com"},
      {Source(tree_.Path("short")), "line 1", "EMAIL", "ab@cd.com"},
  };
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace kestrune::testing
