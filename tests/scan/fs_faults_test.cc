// The folder scanner when the tree changes under it or is deeper than any
// path: every entry still ends in one counter, nothing blocks, nothing leaks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/dir_walk.h"
#include "scan/deep_tree.h"
#include "scan/fs_fixture.h"
#include "scan/fs_scan.h"
#include "support/job_findings.h"
#include "support/privileges.h"
#include "support/proc_stats.h"
#include "support/temp_dir.h"

namespace kestrune {
namespace {

using testing::DoneOf;
using testing::ErrorOf;
using testing::FindingsOf;
using testing::kOneFinding;
using testing::kPiiOnly;
using testing::RunFs;
using testing::TempDir;

// Runs fn on a thread whose stack holds only stackKiB KiB.
void OnSmallStack(std::size_t stackKiB, const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stackKiB << 10);
  pthread_t t;
  auto* arg = new std::function<void()>(fn);
  ASSERT_EQ(pthread_create(
                &t, &attr,
                [](void* p) -> void* {
                  auto* f = static_cast<std::function<void()>*>(p);
                  (*f)();
                  delete f;
                  return nullptr;
                },
                arg),
            0);
  pthread_attr_destroy(&attr);
  pthread_join(t, nullptr);
}

// A chain of folders far deeper than the longest path: the walk goes down as
// far as paths reach, reports the first folder it cannot name as one error,
// and does it all on a small stack (its own stack lives on the heap).
TEST(FolderFaultsTest, DeepTreeIsWalkedOnASmallStack) {
  testing::DeepTreeDir deep;
  const std::string& root = deep.Path();
  constexpr int kLevels = 2100;
  ASSERT_NO_FATAL_FAILURE(
      testing::MakeDeepChain(root, kLevels, {{1000, std::string(kOneFinding)}}));
  int dirs = 0, files = 0, errors = 0, lastErr = 0;
  OnSmallStack(128, [&] {
    WalkTree(root, [&](const std::string&, bool isDir, int err) {
      if (err != 0) {
        ++errors;
        lastErr = err;
      } else {
        ++(isDir ? dirs : files);
      }
      return WalkStep::kContinue;
    });
  });
  EXPECT_EQ(files, 1);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(lastErr, ENAMETOOLONG);
  EXPECT_GT(dirs, 2000);  // as deep as a path can name
  EXPECT_LT(dirs, kLevels);
}

// The scan's workers are held in the job's lock (each on its first file, in
// emit) while the walk fills the queue and lists the next folder. The tree
// is then changed under the scan: queued files are deleted, replaced,
// emptied, grown, made unreadable; a listed folder vanishes; folders not yet
// listed are locked, deleted or replaced. Each entry ends in exactly one
// counter, nothing hangs on the FIFO, and no descriptor stays open.
TEST(FolderFaultsTest, TreeChangedDuringTheWalk) {
  TempDir t;
  std::vector<std::string> queued;
  auto add = [&](const std::string& dir, std::size_t n, std::vector<std::string>* into) {
    for (std::size_t i = 0; i < n; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "%s/f%04zu", dir.c_str(), i);
      const std::string p = t.Write(name, kOneFinding);
      if (into) into->push_back(p);
    }
  };
  add("a", kFsWorkers, nullptr);                                      // held by the workers
  add("b", kFsQueueCapacity, &queued);                                // fills the queue
  add("c", 40, nullptr);                                              // listed while the walk waits
  for (const char* dir : {"d", "e", "f", "g"}) add(dir, 3, nullptr);  // not listed yet

  const int fdsBefore = testing::OpenFdCount(getpid());
  const int in = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(in, 0);
  ASSERT_GE(inotify_add_watch(in, (t / "c").c_str(), IN_CLOSE_NOWRITE), 0);

  enum Change { kKept, kDeleted, kReplaced, kDir, kFifo, kLocked, kEmptied, kGrown, kLoop };
  constexpr Change kChanges[] = {kKept,   kDeleted, kReplaced, kDir, kFifo,
                                 kLocked, kEmptied, kGrown,    kLoop};
  int64_t wantScanned = kFsWorkers, wantSkipped = 0;
  std::string fifoPath;

  auto job = std::make_shared<Job>("fs", t.Path());
  std::thread scan;
  bool listedC = false;
  {
    // Root may read anything: drop that for the scan's threads, so a file
    // with mode 0 is unreadable to them as to anyone else.
    testing::ScopedNoFileAccessOverride noOverride;
    job->WithLock([&](const Job::Fields&) {
      scan = std::thread([&] { RunFs(*job, t.Path(), 1, kPiiOnly); });
      pollfd p{in, POLLIN, 0};
      listedC = poll(&p, 1, 60000) == 1;
      if (!listedC) return;
      for (std::size_t i = 0; i < queued.size(); ++i) {
        const std::string& path = queued[i];
        const Change change = kChanges[i % std::size(kChanges)];
        switch (change) {
          case kKept:
            break;
          case kDeleted:
            unlink(path.c_str());
            break;
          case kReplaced:
            t.Write(path.substr(t.Path().size() + 1) + ".new", "other ab@x.io\n");
            rename((path + ".new").c_str(), path.c_str());
            break;
          case kDir:
            unlink(path.c_str());
            mkdir(path.c_str(), 0755);
            break;
          case kFifo:
            unlink(path.c_str());
            mkfifo(path.c_str(), 0644);
            fifoPath = path;
            break;
          case kLocked:
            chmod(path.c_str(), 0);
            break;
          case kEmptied:
            truncate(path.c_str(), 0);
            break;
          case kGrown: {
            std::string grown(kOneFinding);
            grown.append(2 << 20, 'x');  // built in place: GCC 12 warns falsely on operator+ here
            t.Write(path.substr(t.Path().size() + 1), grown);
          } break;
          case kLoop:
            unlink(path.c_str());
            symlink(path.c_str(), path.c_str());
            break;
        }
        (change == kKept || change == kReplaced ? wantScanned : wantSkipped) += 1;
      }
      std::filesystem::remove_all(t / "c");  // listed, not yet queued: 40 gone
      chmod((t / "d").c_str(), 0);           // cannot be listed
      std::filesystem::remove_all(t / "e");  // gone before its listing
      std::filesystem::remove_all(t / "f");
      symlink((t / "f").c_str(), (t / "f").c_str());  // a loop where a folder was
      std::filesystem::remove_all(t / "g");
      t.Write("g", kOneFinding);  // a file where a folder was
      wantSkipped += 40 + 4;
    });
    scan.join();
  }
  close(in);
  ASSERT_TRUE(listedC) << "the walk never listed c/";
  ASSERT_FALSE(fifoPath.empty());

  EXPECT_EQ(job->scanned.load(), wantScanned);
  EXPECT_EQ(job->skipped.load(), wantSkipped);
  EXPECT_TRUE(DoneOf(*job));
  EXPECT_EQ(ErrorOf(*job), "");
  EXPECT_EQ(static_cast<int64_t>(FindingsOf(*job).size()), wantScanned);
  EXPECT_EQ(testing::OpenFdCount(getpid()), fdsBefore) << "the scan left a descriptor open";
  std::printf("tree changed during the walk: %lld scanned, %lld skipped; %d descriptors open\n",
              static_cast<long long>(wantScanned), static_cast<long long>(wantSkipped),
              testing::OpenFdCount(getpid()));
}

}  // namespace
}  // namespace kestrune
