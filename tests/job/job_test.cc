#include "job/job.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(JobTest, StartsRunning) {
  JobRegistry reg;
  auto [job, ok] = reg.startJob("fs", "/tmp");
  ASSERT_TRUE(ok);
  job->withLock([](const Job::Fields& f) {
    EXPECT_TRUE(f.Running);
    EXPECT_FALSE(f.Done);
  });
}

}  // namespace
}  // namespace kestrune
