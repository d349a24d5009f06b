/*
 * Runs the folder scanner inside the test process on trees built in temporary folders and compares
 * its counters, findings per source, done flag and error text with exact expectations. Tests that
 * need only the outcome go through RunFsScan, which gives each scan a fresh Job and copies the
 * result out once the scan has ended. Tests that must ask for a stop, hold the job's lock or look
 * at a whole finding create the Job themselves and call RunFs on it. Links, file modes and the
 * working directory have to be in place before the scan starts, since the walk reads them as it
 * goes.
 */
#include "scan/fs_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <map>
#include <thread>

#include "scan/file_rules.h"
#include "scan/fs_fixture.h"
#include "support/job_findings.h"
#include "support/privileges.h"
#include "support/temp_dir.h"

namespace kestrune {
namespace {

using testing::DoneOf;
using testing::ErrorOf;
using testing::FindingsOf;
using testing::kOneFinding;
using testing::kPiiOnly;
using testing::RunFs;
using testing::Seen;
using testing::TempDir;

// What a folder scan left in its job.
struct FsOutcome {
  int64_t scanned = 0, skipped = 0;
  // Counts rather than a set of names, so a file scanned twice shows up as 2 and fails the
  // comparison with OneEach.
  std::map<std::string, int> findingsBySource;
  bool done = false;
  std::string err;
};

// Reads the counters only after RunFs has returned, so they are final. The default maxMb of 0
// selects the scanner's own limit of 10485760 bytes, and the default options leave the card
// detectors off.
FsOutcome RunFsScan(const std::string& root, int64_t maxMb = 0, Options opts = kPiiOnly) {
  auto job = std::make_shared<Job>("fs", root);
  RunFs(*job, root, maxMb, opts);
  FsOutcome o;
  o.scanned = job->scanned.load();
  o.skipped = job->skipped.load();
  for (const Seen& x : FindingsOf(*job)) ++o.findingsBySource[x.source];
  o.done = DoneOf(*job);
  o.err = ErrorOf(*job);
  return o;
}

std::string Describe(const FsOutcome& o) {
  std::string s = "scanned " + std::to_string(o.scanned) + " skipped " + std::to_string(o.skipped) +
                  " sources:";
  for (const auto& [src, n] : o.findingsBySource) s += " " + src + "=" + std::to_string(n);
  return s;
}

// Builds the expected map for sources with exactly one finding. A source listed twice by mistake
// still gives 1, because the value is assigned and not added.
std::map<std::string, int> OneEach(std::initializer_list<std::string> sources) {
  std::map<std::string, int> m;
  for (const std::string& s : sources) m[s] = 1;
  return m;
}

// A file of exactly size bytes whose first line holds one finding.
std::string SizedFile(std::size_t size) {
  std::string s(kOneFinding);
  // Each pass adds at most 100 bytes, line feed included, and the last one lands exactly on size.
  // For 1048576 the first line takes 13 bytes, 10485 full passes add 1048500, and the last pass
  // adds 62 letters and a line feed. The subtraction cannot wrap, as the loop runs only while s is
  // shorter than size.
  while (s.size() < size)
    s += std::string(std::min<std::size_t>(99, size - s.size() - 1), 'a') + "\n";
  // Cuts only when size is below the 13 bytes of the finding line, and then the finding itself is
  // damaged; callers need size to be at least 13.
  return s.substr(0, size);
}

// Changes the working directory for its lifetime, so that relative roots such as ".." can be
// tested. The directory belongs to the whole process, worker threads included, so the object must
// outlive the scan that depends on it.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir) {
    EXPECT_NE(getcwd(old_, sizeof old_), nullptr);
    EXPECT_EQ(chdir(dir.c_str()), 0) << dir;
  }
  ~ScopedChdir() { EXPECT_EQ(chdir(old_), 0); }

 private:
  char old_[PATH_MAX];
};

// Left-out folder names match by exact case: "PROC" and "Node_Modules" are walked, "proc" and
// "node_modules" are not. A leading dot leaves out a folder but not a file, which is why .env is
// expected among the sources.
TEST(ScanFsTest, WalkRules) {
  TempDir t;
  const std::string& r = t.Path();
  for (const char* f : {"a.txt", ".env", "sub/Node_Modules/y.txt", "PROC/q.txt", "DEV/d.txt",
                        "Dev/d.txt", "git/g.txt",
                        // Left out at any depth, never counted.
                        "sub/deep/node_modules/x.txt", "sub/deep/proc/x.txt", "sub/sys/x.txt",
                        "dev/x.txt", "sub/__pycache__/x.txt", "x/.svn/x.txt", "x/.Trash/x.txt",
                        "sub/.git/x.txt", ".hidden/x.txt", "sub/.cache/deeper/x.txt"}) {
    t.Write(f, kOneFinding);
  }
  t.Write("empty.txt", "");
  // A link to a regular file is read through and reported under the link's own path, so the
  // content of a.txt is found twice, under two sources. A link to a folder is not followed,
  // otherwise everything below sub would appear again.
  ASSERT_EQ(symlink((t / "a.txt").c_str(), (t / "link-to-file").c_str()), 0);
  ASSERT_EQ(symlink((t / "sub").c_str(), (t / "link-to-dir").c_str()), 0);
  ASSERT_EQ(symlink((t / "nowhere").c_str(), (t / "dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((t / "fifo").c_str(), 0600), 0);

  const FsOutcome o = RunFsScan(r);
  EXPECT_EQ(o.findingsBySource,
            OneEach({r + "/a.txt", r + "/.env", r + "/sub/Node_Modules/y.txt", r + "/PROC/q.txt",
                     r + "/DEV/d.txt", r + "/Dev/d.txt", r + "/git/g.txt", r + "/link-to-file"}))
      << Describe(o);
  // Seven regular files and link-to-file. Files below left-out folders are in neither counter, so
  // a walk that entered one would raise this number.
  EXPECT_EQ(o.scanned, 8) << Describe(o);
  // empty.txt, link-to-dir, dangling, fifo.
  EXPECT_EQ(o.skipped, 4) << Describe(o);
  EXPECT_TRUE(o.done);
  EXPECT_EQ(o.err, "");
}

TEST(ScanFsTest, RootForms) {
  TempDir t;
  t.Write("tree/a.txt", kOneFinding);
  t.Write("tree/sub/b.txt", kOneFinding);
  t.Write("tree/.git/c.txt", kOneFinding);
  t.Write("tree/.hidden/d.txt", kOneFinding);
  t.Write("tree/node_modules/e.txt", kOneFinding);
  ASSERT_EQ(symlink((t / "tree").c_str(), (t / "tree-link").c_str()), 0);
  const std::string tree = t / "tree";
  struct Case {
    // An empty cwd means the case runs in the current directory; the relative roots need one of
    // their own.
    std::string root, cwd;
    std::map<std::string, int> sources;
    int64_t scanned, skipped;
    std::string err = "";
  } cases[] = {
      {tree, "", OneEach({tree + "/a.txt", tree + "/sub/b.txt"}), 2, 0},
      {tree + "//", "", OneEach({tree + "/a.txt", tree + "/sub/b.txt"}), 2, 0},
      {".", tree, OneEach({"a.txt", "sub/b.txt"}), 2, 0},
      {"./", tree, OneEach({"a.txt", "sub/b.txt"}), 2, 0},
      {"..", tree + "/sub", OneEach({"../a.txt", "../sub/b.txt"}), 2, 0},
      {tree + "/sub/..", "", OneEach({tree + "/a.txt", tree + "/sub/b.txt"}), 2, 0},
      {tree + "/.hidden/..", "", OneEach({tree + "/a.txt", tree + "/sub/b.txt"}), 2, 0},
      // A single file: the source is the root exactly as given.
      {t.Path() + "//tree/./a.txt", "", OneEach({t.Path() + "//tree/./a.txt"}), 1, 0},
      // Roots named like left-out folders: nothing scanned, nothing counted.
      {tree + "/.git", "", {}, 0, 0},
      {tree + "/.git/", "", {}, 0, 0},
      {tree + "/.hidden", "", {}, 0, 0},
      {tree + "/node_modules", "", {}, 0, 0},
      // A root that is a link to a folder is queued as a file and skipped.
      {t / "tree-link", "", {}, 0, 1},
      // A root that cannot be examined ends the scan with an error naming it.
      {t / "missing",
       "",
       {},
       0,
       1,
       "cannot read folder \"" + (t / "missing") + "\": no such file or directory"},
      {"   ", "", {}, 0, 1, "cannot read folder \"   \": no such file or directory"},
      {tree + std::string("\0/a.txt", 7),
       "",
       {},
       0,
       1,
       "cannot read folder \"" + tree + std::string("\0/a.txt", 7) + "\": invalid argument"},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that the old directory is restored before the next case runs,
    // and before the temporary folder is removed.
    std::unique_ptr<ScopedChdir> cd;
    if (!c.cwd.empty()) cd = std::make_unique<ScopedChdir>(c.cwd);
    const FsOutcome o = RunFsScan(c.root);
    EXPECT_EQ(o.findingsBySource, c.sources) << "root " << c.root << ": " << Describe(o);
    EXPECT_EQ(o.scanned, c.scanned) << "root " << c.root << ": " << Describe(o);
    EXPECT_EQ(o.skipped, c.skipped) << "root " << c.root << ": " << Describe(o);
    EXPECT_TRUE(o.done) << c.root;
    EXPECT_EQ(o.err, c.err) << c.root;
  }
}

// Zero and negative values fall back to 10 MiB, and positive ones are shifted left by 20 bits. The
// largest value that still fits is INT64_MAX >> 20, or 2^43 - 1, which gives 2^63 - 2^20; one more
// would overflow and gives INT64_MAX instead.
TEST(ScanFsTest, SizeLimitBytes) {
  struct Case {
    int64_t maxMb, want;
  } cases[] = {
      {1, 1048576},
      {0, 10485760},
      {-1, 10485760},
      {INT64_MIN, 10485760},
      {3, 3 << 20},
      {(INT64_MAX >> 20), (INT64_MAX >> 20) << 20},
      {(INT64_MAX >> 20) + 1, INT64_MAX},  // would overflow: clamped
      {INT64_MAX, INT64_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(SizeLimitBytes(c.maxMb), c.want) << "maxMB " << c.maxMb;
}

// The limit is inclusive: with maxMB 1 a file of 1048576 bytes is scanned and one of 1048577 is
// skipped. The last case shows that the clamped limit still lets a 13-byte file through.
TEST(ScanFsTest, SizeRules) {
  struct Case {
    std::size_t size;
    int64_t maxMb;
    bool scanned;
  } cases[] = {
      {1048576, 1, true},    {1048577, 1, false},  {10485760, 0, true},   {10485761, 0, false},
      {10485761, -3, false}, {10485761, 11, true}, {13, INT64_MAX, true},
  };
  for (const Case& c : cases) {
    TempDir t;
    t.Write("f.txt", SizedFile(c.size));
    const FsOutcome o = RunFsScan(t.Path(), c.maxMb);
    const std::string what = std::to_string(c.size) + " bytes, maxMB " + std::to_string(c.maxMb);
    EXPECT_EQ(o.scanned, c.scanned ? 1 : 0) << what;
    EXPECT_EQ(o.skipped, c.scanned ? 0 : 1) << what;
    EXPECT_EQ(o.findingsBySource.size(), c.scanned ? 1u : 0u) << what;
  }
}

TEST(ScanFsTest, BinaryTestLooksAtTheFirst512Bytes) {
  struct Case {
    std::size_t zeroAt, size;
    bool scanned;
  } cases[] = {
      {0, 600, false},  {511, 600, false}, {512, 600, true},
      {599, 600, true}, {99, 100, false},  // shorter than 512: all of it counts
  };
  for (const Case& c : cases) {
    std::string content(c.size, 'a');
    // Offsets count from 0, so 511 is the last byte the binary test looks at and 512 the first it
    // ignores. In the case of size 100 the file has 114 bytes once the finding is added, still
    // under 512.
    content[c.zeroAt] = '\0';
    // A finding after the zero byte shows the whole content is scanned.
    content += "\nmail ab@x.io\n";
    TempDir t;
    const std::string path = t.Write("f.bin", content);
    auto job = std::make_shared<Job>("fs", path);
    RunFs(*job, path, 0, kPiiOnly);
    const std::string what = "zero at " + std::to_string(c.zeroAt);
    EXPECT_EQ(job->scanned.load(), c.scanned ? 1 : 0) << what;
    EXPECT_EQ(job->skipped.load(), c.scanned ? 0 : 1) << what;
    job->WithLock([&](const Job::Fields& f) {
      // A failed ASSERT here leaves only the lambda, not the test. That is enough to protect the
      // access to findings[0] below, and the loop goes on with the next case.
      ASSERT_EQ(f.findings.size(), c.scanned ? 1u : 0u) << what;
      if (c.scanned) {
        EXPECT_EQ(f.findings[0],
                  (Finding{path, "line 2", "EMAIL", "Email address", "ab@x.io", false}));
      }
    });
  }
}

TEST(ScanFsTest, OptionsReachTheScanner) {
  TempDir t;
  t.Write("f.txt", kOneFinding);
  // The first switch turns on card detection, the second personal data. The file holds only an
  // e-mail address, so swapping the two on their way to the scanner would fail both lines.
  EXPECT_EQ(RunFsScan(t.Path(), 0, Options{true, false}).findingsBySource.size(), 0u);
  EXPECT_EQ(RunFsScan(t.Path(), 0, Options{false, true}).findingsBySource.size(), 1u);
}

TEST(ScanFsTest, UnreadableEntriesAreSkippedAndTheWalkGoesOn) {
  TempDir t;
  t.Write("a/ok.txt", kOneFinding);
  t.Write("locked/x.txt", kOneFinding);
  const std::string secret = t.Write("secret.txt", kOneFinding);
  t.Write("z.txt", kOneFinding);
  ASSERT_EQ(chmod((t / "locked").c_str(), 0), 0);
  ASSERT_EQ(chmod(secret.c_str(), 0), 0);
  // Root may read files whatever their mode bits say, which would turn both expected skips into
  // scans. The guard stays in scope for the second scan below as well.
  testing::ScopedNoFileAccessOverride noOverride;
  const FsOutcome o = RunFsScan(t.Path());
  EXPECT_EQ(o.findingsBySource, OneEach({t / "a/ok.txt", t / "z.txt"})) << Describe(o);
  EXPECT_EQ(o.scanned, 2) << Describe(o);
  // x.txt is never seen because its folder cannot be listed, so the folder counts as one item
  // however many files it holds.
  EXPECT_EQ(o.skipped, 2) << Describe(o);  // the locked folder and the secret file

  // A root folder that cannot be listed: one skipped item, and the scan ends
  // with an error naming it.
  const FsOutcome root = RunFsScan(t / "locked");
  EXPECT_EQ(root.scanned, 0) << Describe(root);
  EXPECT_EQ(root.skipped, 1) << Describe(root);
  EXPECT_TRUE(root.done);
  EXPECT_EQ(root.err, "cannot read folder \"" + (t / "locked") + "\": permission denied");
}

// A stop is not a failure: the job still ends as done with an empty error, and even a file already
// in the root folder is not counted.
TEST(ScanFsTest, StopBeforeTheWalkScansNothing) {
  TempDir t;
  t.Write("a.txt", kOneFinding);
  auto job = std::make_shared<Job>("fs", t.Path());
  job->RequestStop();
  RunFs(*job, t.Path(), 0, kPiiOnly);
  EXPECT_EQ(job->scanned.load() + job->skipped.load(), 0);
  EXPECT_TRUE(DoneOf(*job));
  EXPECT_EQ(ErrorOf(*job), "");
}

// With the job's lock held, every worker blocks in emit on its first file and
// the walk fills the queue. The walk lists c/ only once all of b/ is queued;
// a stop asked for then ends the walk, and everything queued is still scanned.
TEST(ScanFsTest, StopEndsTheWalkAndQueuedFilesAreStillScanned) {
  TempDir t;
  // The final check takes the first entries of this list as the expected sources, so it must match
  // the walk. The zero-padded numbers make name order and creation order the same.
  std::vector<std::string> order;  // walk order of the files
  auto add = [&](const std::string& dir, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "%s/f%04zu", dir.c_str(), i);
      order.push_back(t.Write(name, kOneFinding));
    }
  };
  add("a", kFsWorkers);
  add("b", kFsQueueCapacity);
  add("c", 40);
  const int in = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(in, 0);
  // The watch is added after the files of c are written, since creating them would also raise
  // IN_OPEN and end the poll before the walk got there.
  ASSERT_GE(inotify_add_watch(in, (t / "c").c_str(), IN_OPEN), 0);

  auto job = std::make_shared<Job>("fs", t.Path());
  std::thread scan;
  bool walkReachedC = false;
  int64_t scannedWhileBlocked = -1;
  job->WithLock([&](const Job::Fields&) {
    // The thread starts while the lock is already held, so no worker can record a finding and free
    // a place in the queue before the stop is asked for.
    scan = std::thread([&] { RunFs(*job, t.Path(), 0, kPiiOnly); });
    pollfd p{in, POLLIN, 0};
    // The result is kept and asserted only after the join. Leaving the test with the thread still
    // joinable would end the whole process.
    walkReachedC = poll(&p, 1, 60000) == 1;
    // The workers are inside ScanText: nothing may be counted yet.
    scannedWhileBlocked = job->scanned.load();
    job->RequestStop();
  });
  // Joined outside WithLock because the workers need that lock to finish; waiting for them inside
  // it would deadlock.
  scan.join();
  close(in);
  ASSERT_TRUE(walkReachedC);
  EXPECT_EQ(scannedWhileBlocked, 0);

  // One file in the hands of each worker plus a full queue, which is exactly the content of a and
  // b.
  const int64_t queued = kFsWorkers + static_cast<int64_t>(kFsQueueCapacity);
  const int64_t scanned = job->scanned.load();
  // The walk may have been blocked on c/f0000 when the stop came.
  EXPECT_TRUE(scanned == queued || scanned == queued + 1) << "scanned " << scanned;
  EXPECT_EQ(job->skipped.load(), 0);
  EXPECT_TRUE(DoneOf(*job));
  EXPECT_EQ(ErrorOf(*job), "");
  std::map<std::string, int> got, want;
  for (const Seen& x : FindingsOf(*job)) ++got[x.source];
  // With one file more than queued, the expected set gains c/f0000 and nothing else from c.
  for (int64_t i = 0; i < scanned; ++i) want[order[static_cast<std::size_t>(i)]] = 1;
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace kestrune
