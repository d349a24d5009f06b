// A MongoDB scan started from the database scan endpoint, end to end: the
// request's defaults, the job's one finish, and its findings.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/mongo_test_server.h"
#include "web/handlers.h"

namespace kestrune {
namespace {

using testing::ErrorOf;
using testing::FindingsOf;
using testing::MongoTestServer;
using testing::Seen;
using testing::WaitUntilDone;

TEST(MongoEndpointTest, ScanFromTheApi) {
  MongoTestServer server(R"({"collections": [{"db": "appdb", "name": "people",
      "docs": [{"name": "Asha", "address": {"contact": {"email": "asha@example.com"}}}]}]})");
  const std::string port = std::to_string(server.Port());
  struct Case {
    std::string body;
    std::string target;
    std::string err;
    std::vector<std::string> found;  // source, location and type of each finding
  } cases[] = {
      {R"({"engine":"mongodb","host":"127.0.0.1","port":)" + port +
           R"(,"database":"appdb","rows":0,"pii":true})",
       "mongodb://127.0.0.1/appdb",
       "",
       {"appdb.people doc 1 · address.contact.email EMAIL"}},
      {R"({"engine":"mongodb","host":"127.0.0.1","port":)" + port + "}",
       "mongodb://127.0.0.1/",
       "listing collections: Invalid database name: ''",
       {}},
  };
  for (const Case& c : cases) {
    JobRegistry jobs;
    const Reply started = HandleScanDb(jobs, c.body);
    ASSERT_EQ(started.status, 200) << c.body << started.body;
    const std::shared_ptr<Job> job = jobs.Current();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->target, c.target);
    WaitUntilDone(*job);
    EXPECT_EQ(ErrorOf(*job), c.err) << c.body;
    std::vector<std::string> found;
    for (const Seen& f : FindingsOf(*job)) {
      found.push_back(f.source + " " + f.location + " " + f.type);
    }
    EXPECT_EQ(found, c.found) << c.body;
  }
  // Rows 0 became the sample size of 200.
  const auto finds = server.Commands("find");
  ASSERT_EQ(finds.size(), 1u);
  EXPECT_EQ(finds[0], "cmd find appdb.people filter={} limit=200");
}

}  // namespace
}  // namespace kestrune
